# Mpw files from outside: Open, frame decoding both ways, masks and drawing.
morvane_fuzzer(mpw_open ${CMAKE_CURRENT_LIST_DIR}/mpw_open.cpp)
target_link_libraries(fuzz_mpw_open PRIVATE refrender_client)
# Writes the seed corpus of fuzz_mpw_open with the test writer:
# mpw_seeds <corpus dir>.
add_executable(mpw_seeds ${CMAKE_CURRENT_LIST_DIR}/mpw_seeds.cpp)
target_link_libraries(mpw_seeds PRIVATE morvane_writers)
morvane_place(mpw_seeds current)
