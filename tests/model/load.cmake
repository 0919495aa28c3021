# Skeletons and posing, model buffers and skinning caches, load completion,
# texture resources.
morvane_test(load SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/load_posing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_buffers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_texture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_end_to_end_test.cpp)
