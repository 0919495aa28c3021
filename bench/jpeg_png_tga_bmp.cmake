# Decoding 2048 x 2048 JPEG, PNG, TGA and BMP pictures, each against the best
# reference decoder on the same bytes: libjpeg-turbo's TurboJPEG interface,
# libspng and stb_image.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_library(MORVANE_TURBOJPEG_LIBRARY turbojpeg REQUIRED)
find_library(MORVANE_SPNG_LIBRARY spng REQUIRED)
find_library(MORVANE_STB_LIBRARY stb REQUIRED)
add_executable(bench_jpeg_png_tga_bmp ${CMAKE_CURRENT_LIST_DIR}/jpeg_png_tga_bmp_bench.cpp)
target_link_libraries(bench_jpeg_png_tga_bmp PRIVATE morvane benchmark::benchmark JPEG::JPEG PNG::PNG
  ${MORVANE_TURBOJPEG_LIBRARY} ${MORVANE_SPNG_LIBRARY} ${MORVANE_STB_LIBRARY})
morvane_place(bench_jpeg_png_tga_bmp current)
