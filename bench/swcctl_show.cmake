# swcctl show as a whole process against the virtual interface, beside the read's floor.
if(TARGET swcctl)
  add_executable(bench_swcctl_show ${CMAKE_CURRENT_LIST_DIR}/swcctl_show.cpp)
  target_link_libraries(bench_swcctl_show PRIVATE swcctl_lib)
  target_compile_definitions(bench_swcctl_show PRIVATE SWCCTL_PATH="$<TARGET_FILE:swcctl>")
  add_dependencies(bench_swcctl_show swcctl)
endif()
