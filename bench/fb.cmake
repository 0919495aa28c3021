# Merging an Fb file into a ready model, against a memcpy of its bytes.
add_executable(bench_fb_merge ${CMAKE_CURRENT_LIST_DIR}/fb_merge_bench.cpp)
target_link_libraries(bench_fb_merge PRIVATE morvane_internal morvane_writers benchmark::benchmark)
morvane_place(bench_fb_merge current)
