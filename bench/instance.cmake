# Model instances: 200 instances of a 5,000-vertex, 60-bone model updated and
# queued per frame (software skinning from the model's frame caches).
add_executable(bench_instance ${CMAKE_CURRENT_LIST_DIR}/instance_bench.cpp)
target_link_libraries(bench_instance PRIVATE bench_allocation_counter morvane refrender_client morvane_writers benchmark::benchmark)
target_include_directories(bench_instance PRIVATE ${PROJECT_SOURCE_DIR}/tests)
morvane_place(bench_instance current)
