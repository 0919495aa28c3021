# DDS with DXT block decoding, BLP and SFP codecs. The BLP1 tests make their
# JPEG bodies with libjpeg.
find_package(JPEG REQUIRED)
morvane_test(codecs2
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/codecs2_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codecs2_blp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codecs2_sfp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codecs2_hostile_test.cpp
  LIBS JPEG::JPEG)
