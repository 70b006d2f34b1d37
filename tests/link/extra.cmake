# The end-to-end link test starts swc-emulator.
if(TARGET test_link)
  add_dependencies(test_link swc-emulator)
  target_compile_definitions(test_link PRIVATE SWC_EMULATOR_PATH="$<TARGET_FILE:swc-emulator>")
  target_include_directories(test_link PRIVATE ${CMAKE_SOURCE_DIR})
endif()
