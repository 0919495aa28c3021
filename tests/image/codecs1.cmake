# The JPEG, PNG, TGA and BMP codecs. JPEG and PNG fixtures are written inside
# the tests with libjpeg and libpng; TGA and BMP by tests/support/ImageWriters.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
morvane_test(codecs1
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/codecs1/JpgCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codecs1/PngCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codecs1/TgaCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codecs1/BmpCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codecs1/Codecs1HostileTest.cpp
  LIBS JPEG::JPEG PNG::PNG)
