# Mpw sprite animations: frames, files and the frame clock, loading through
# the cache and the request manager, and the Mpw render queue.
morvane_test(mpw
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mpw_frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mpw_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mpw_resource_test.cpp)
