# Firmware update throughput on the virtual interface with USB timing.
add_executable(bench_flash_update ${CMAKE_CURRENT_LIST_DIR}/flash_update.cpp)
target_link_libraries(bench_flash_update PRIVATE swctestsupport swccore)
