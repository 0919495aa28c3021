# The render queue: 10,000 renderables a frame against the reference module.
add_executable(bench_render_queue ${CMAKE_CURRENT_LIST_DIR}/render_queue_bench.cpp)
target_link_libraries(bench_render_queue PRIVATE bench_allocation_counter morvane refrender_client benchmark::benchmark)
target_include_directories(bench_render_queue PRIVATE ${PROJECT_SOURCE_DIR}/tests)
morvane_place(bench_render_queue current)
