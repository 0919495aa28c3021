# Posing and software skinning (the engine's main per-frame CPU cost for
# models), each against a plain reference loop in the same process.
add_executable(bench_posing ${CMAKE_CURRENT_LIST_DIR}/posing_bench.cpp)
target_link_libraries(bench_posing PRIVATE morvane_internal benchmark::benchmark)
morvane_place(bench_posing current)
