# The snapshot tests read a box through the SWC tests' rig; the file tests edit JSON.
if(TARGET test_cfgfile)
  target_sources(test_cfgfile PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/swc/SwcRig.cpp)
  target_link_libraries(test_cfgfile PRIVATE nlohmann_json::nlohmann_json)
endif()
