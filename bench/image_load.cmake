# Loading each codec's picture by name (Image::load from a file under the data
# root) against decoding the same bytes from memory; the JPEG and PNG
# fixtures are written by stb_image_write.
find_library(MORVANE_STB_LIBRARY stb REQUIRED)
add_executable(bench_image_load ${CMAKE_CURRENT_LIST_DIR}/image_load_bench.cpp)
target_link_libraries(bench_image_load PRIVATE morvane morvane_writers benchmark::benchmark ${MORVANE_STB_LIBRARY})
morvane_place(bench_image_load current)
