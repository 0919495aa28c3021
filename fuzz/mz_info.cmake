# The information pass on arbitrary bytes, followed by the decode of a sound
# model file that it must agree with.
morvane_fuzzer(mz_info ${CMAKE_CURRENT_LIST_DIR}/mz_info.cpp)
