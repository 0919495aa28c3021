morvane_test(scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_test.cpp ${CMAKE_CURRENT_LIST_DIR}/viewport_test.cpp
             ${CMAKE_CURRENT_LIST_DIR}/light_test.cpp)
