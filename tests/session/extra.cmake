# The end-to-end session test starts swc-emulator.
if(TARGET test_session)
  add_dependencies(test_session swc-emulator)
  target_compile_definitions(test_session PRIVATE SWC_EMULATOR_PATH="$<TARGET_FILE:swc-emulator>")
endif()
