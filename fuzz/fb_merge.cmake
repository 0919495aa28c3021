# Fb files (MVER, MANM, MTRS, MBON) and list files merged into loaded models,
# on the completion road and the asynchronous road.
morvane_fuzzer(fb_merge ${CMAKE_CURRENT_LIST_DIR}/fb_merge.cpp)
# Writes the seed corpus of fuzz_fb_merge with the test writers:
# fb_seeds <corpus dir>.
add_executable(fb_seeds ${CMAKE_CURRENT_LIST_DIR}/fb_seeds.cpp)
target_link_libraries(fb_seeds PRIVATE morvane_writers)
morvane_place(fb_seeds current)
