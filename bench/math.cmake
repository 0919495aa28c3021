# Math hot paths (bone matrices, vertex transforms, rotation blends) against
# plain scalar loops doing the same arithmetic.
add_executable(bench_math ${CMAKE_CURRENT_LIST_DIR}/math_bench.cpp)
target_link_libraries(bench_math PRIVATE morvane benchmark::benchmark)
morvane_place(bench_math current)
