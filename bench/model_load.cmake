# A large MZ model loaded end to end through the model manager (request,
# decode on the loader thread, completion) against a memcpy of its bytes.
add_executable(bench_model_load ${CMAKE_CURRENT_LIST_DIR}/model_load_bench.cpp)
target_link_libraries(bench_model_load PRIVATE morvane morvane_writers refrender_client benchmark::benchmark)
morvane_place(bench_model_load current)
