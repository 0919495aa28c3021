# Decoding a large MZ model from memory against a plain memcpy of its bytes.
add_executable(bench_mz_decode ${CMAKE_CURRENT_LIST_DIR}/mz_decode_bench.cpp)
target_link_libraries(bench_mz_decode PRIVATE morvane_internal morvane_writers benchmark::benchmark)
morvane_place(bench_mz_decode current)
