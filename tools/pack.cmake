# swc-pack: packs a binary into an update file, for tests and trainers.
add_executable(swc-pack ${CMAKE_CURRENT_LIST_DIR}/swc-pack.cpp)
target_link_libraries(swc-pack PRIVATE swccore)
