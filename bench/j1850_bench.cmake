# J1850 monitor: frames per second through TJ1850::DataIn and the cost of one fade step.
add_executable(bench_j1850 ${CMAKE_CURRENT_LIST_DIR}/j1850_bench.cpp)
target_link_libraries(bench_j1850 PRIVATE swccore)
