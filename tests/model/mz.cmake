# MZ files: materials and layers, the MZ reader, the information pass.
morvane_test(mz SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mz_decode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mz_info_test.cpp)
