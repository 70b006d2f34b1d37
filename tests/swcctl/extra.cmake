# The command-line tests run swcctl against swc-emulator processes; the argument tests
# call the parsing directly.
if(TARGET test_swcctl)
  add_dependencies(test_swcctl swcctl swc-emulator)
  target_link_libraries(test_swcctl PRIVATE swcctl_lib nlohmann_json::nlohmann_json)
  target_compile_definitions(test_swcctl PRIVATE SWC_EMULATOR_PATH="$<TARGET_FILE:swc-emulator>"
                                                 SWCCTL_PATH="$<TARGET_FILE:swcctl>")
endif()
