# Keyframe track evaluation (runs for every animated track of every instance
# every frame).
add_executable(bench_keyframes ${CMAKE_CURRENT_LIST_DIR}/keyframes_bench.cpp)
target_link_libraries(bench_keyframes PRIVATE morvane_internal benchmark::benchmark)
morvane_place(bench_keyframes current)
