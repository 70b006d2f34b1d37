# Time from opening the virtual interface to the SWC rows being laid out, against the protocol floor.
add_executable(bench_swc_read ${CMAKE_CURRENT_LIST_DIR}/swc_read.cpp)
# The command line's event loop runs the read in real time, as a front end would.
target_link_libraries(bench_swc_read PRIVATE swccore swcctl_lib)
