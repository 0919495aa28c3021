# FreeType fonts from arbitrary bytes, drawn with every effect.
morvane_fuzzer(font_open ${CMAKE_CURRENT_LIST_DIR}/font_open.cpp)
target_link_libraries(fuzz_font_open PRIVATE refrender_client)
