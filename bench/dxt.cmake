# DXT decompression (every DDS or BLP level with texture compression off),
# against libsquish on the same blocks; the content is compressed by stb_dxt.
find_library(MORVANE_SQUISH_LIBRARY squish REQUIRED)
add_executable(bench_dxt ${CMAKE_CURRENT_LIST_DIR}/dxt_bench.cpp)
target_link_libraries(bench_dxt PRIVATE morvane benchmark::benchmark ${MORVANE_SQUISH_LIBRARY})
morvane_place(bench_dxt current)
