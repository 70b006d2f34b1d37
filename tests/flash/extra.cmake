# The update against a box on the other end of a socket starts swc-emulator.
if(TARGET test_flash)
  add_dependencies(test_flash swc-emulator)
  target_compile_definitions(test_flash PRIVATE SWC_EMULATOR_PATH="$<TARGET_FILE:swc-emulator>")
endif()
