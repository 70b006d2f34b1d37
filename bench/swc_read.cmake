# Time from opening the virtual interface to the SWC rows being laid out, against the protocol floor.
add_executable(bench_swc_read ${CMAKE_CURRENT_LIST_DIR}/swc_read.cpp)
target_link_libraries(bench_swc_read PRIVATE swctestsupport swccore)
