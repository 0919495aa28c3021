# The foundation stand-in's per-frame services: profile samples and handle
# lookups, as the engine takes them.
add_executable(bench_profile ${CMAKE_CURRENT_LIST_DIR}/profile_bench.cpp)
target_link_libraries(bench_profile PRIVATE stolvar benchmark::benchmark)
morvane_place(bench_profile current)
