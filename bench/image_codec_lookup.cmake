# ImageCodec::getCodec (the registry shared by threads, behind its lock)
# against a find in a plain map of the same nine codecs.
add_executable(bench_image_codec_lookup ${CMAKE_CURRENT_LIST_DIR}/image_codec_lookup_bench.cpp)
target_link_libraries(bench_image_codec_lookup PRIVATE morvane benchmark::benchmark)
morvane_place(bench_image_codec_lookup current)
