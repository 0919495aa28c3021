# The foundation's allocator (mem_alloc and mem_free, as the older engine
# takes every new and delete) against malloc and free of the same sizes, on
# one thread and on four.
add_executable(bench_foundation_memory ${CMAKE_CURRENT_LIST_DIR}/foundation_memory_bench.cpp)
target_link_libraries(bench_foundation_memory PRIVATE stolvar benchmark::benchmark)
morvane_place(bench_foundation_memory current)
