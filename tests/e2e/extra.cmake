# The save scenarios drive TSwc through the same rig as the SWC tests.
if(TARGET test_e2e)
  target_sources(test_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/swc/SwcRig.cpp)
endif()
