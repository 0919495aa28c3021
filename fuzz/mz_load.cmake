# An MZ file taken past its decode: completion, posing, skinning, palettes,
# recycling, device loss and restore, against the reference render module.
morvane_fuzzer(mz_load ${CMAKE_CURRENT_LIST_DIR}/mz_load.cpp)
target_link_libraries(fuzz_mz_load PRIVATE refrender_client)
