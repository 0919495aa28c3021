# Device loss and reset through the engine: what a model hands out afterwards
# is live, made for the stream mode in force and filled, or nothing.
morvane_test(model_device_reset SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_device_reset_test.cpp)
