# Queued text: 10,000 glyphs of cached text a frame, both batch modes.
add_executable(bench_fonts ${CMAKE_CURRENT_LIST_DIR}/fonts_bench.cpp)
target_link_libraries(bench_fonts PRIVATE bench_allocation_counter morvane refrender_client benchmark::benchmark)
target_include_directories(bench_fonts PRIVATE ${PROJECT_SOURCE_DIR}/tests)
morvane_place(bench_fonts current)
