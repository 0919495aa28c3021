# Mpw animations: 1,000 animations queued and drawn a frame against the
# reference module.
add_executable(bench_mpw ${CMAKE_CURRENT_LIST_DIR}/mpw_bench.cpp)
target_link_libraries(bench_mpw PRIVATE bench_allocation_counter morvane morvane_writers refrender_client benchmark::benchmark)
target_include_directories(bench_mpw PRIVATE ${PROJECT_SOURCE_DIR}/tests)
morvane_place(bench_mpw current)
