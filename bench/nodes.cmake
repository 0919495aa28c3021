# Scene nodes: 200 nodes, each with two children hung from bones, updated per
# frame.
add_executable(bench_nodes ${CMAKE_CURRENT_LIST_DIR}/nodes_bench.cpp)
target_link_libraries(bench_nodes PRIVATE bench_allocation_counter morvane refrender_client morvane_writers benchmark::benchmark)
target_include_directories(bench_nodes PRIVATE ${PROJECT_SOURCE_DIR}/tests)
morvane_place(bench_nodes current)
