# Model buffers, skinning caches and load completion, and one model's whole
# road from the file on disk to a skinned buffer.
morvane_test(model_buffers SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/model_buffers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_load_test.cpp)
