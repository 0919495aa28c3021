# MZ files: materials and layers, the MZ reader, the information pass.
morvane_test(mz SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mz_decode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mz_info_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mz_hostile_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mz_material_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mz_writer_test.cpp)
