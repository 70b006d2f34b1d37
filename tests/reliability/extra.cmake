# The fault and soak scenarios drive TSwc, TFlash and the update command through the SWC tests' rig.
if(TARGET test_reliability)
  target_sources(test_reliability PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/swc/SwcRig.cpp)
endif()
