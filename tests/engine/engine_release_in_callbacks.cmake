# The engine released by a model observer while it is being told something:
# device loss and reset, load completion, a cache trim.
morvane_test(engine_release_in_callbacks SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_release_in_callbacks_test.cpp)
