# Save time with and without the read-back, on the virtual interface with USB timing.
add_executable(bench_save_verify ${CMAKE_CURRENT_LIST_DIR}/save_verify.cpp)
target_link_libraries(bench_save_verify PRIVATE swctestsupport swccore)
