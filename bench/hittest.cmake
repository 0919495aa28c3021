# Hit-testing: a ray that misses a 5,000-triangle instance.
add_executable(bench_hittest ${CMAKE_CURRENT_LIST_DIR}/hittest_bench.cpp)
target_link_libraries(bench_hittest PRIVATE bench_allocation_counter morvane refrender_client morvane_writers benchmark::benchmark)
target_include_directories(bench_hittest PRIVATE ${PROJECT_SOURCE_DIR}/tests)
morvane_place(bench_hittest current)
