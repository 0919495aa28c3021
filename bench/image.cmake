# Pixel conversion and scaling (run on every texture a game loads).
add_executable(bench_image ${CMAKE_CURRENT_LIST_DIR}/image_bench.cpp)
target_link_libraries(bench_image PRIVATE morvane benchmark::benchmark)
morvane_place(bench_image current)
