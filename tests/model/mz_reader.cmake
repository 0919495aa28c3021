# MZ files: the MZ reader, the decode, the information pass, hostile files,
# and the writers that make the test files.
morvane_test(mz_reader SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mz_decode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mz_info_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mz_hostile_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mz_writer_test.cpp)
