# The MZ decode step on arbitrary bytes (hardware skinning on, so the bone
# palette remap runs too).
morvane_fuzzer(mz_decode ${CMAKE_CURRENT_LIST_DIR}/mz_decode.cpp)
# Writes the seed corpora of fuzz_mz_decode and fuzz_mz_info with the test
# writers: mz_seeds <corpus dir>.
add_executable(mz_seeds ${CMAKE_CURRENT_LIST_DIR}/mz_seeds.cpp)
target_link_libraries(mz_seeds PRIVATE morvane morvane_writers)
morvane_place(mz_seeds current)
