morvane_fuzzer(image_load ${CMAKE_CURRENT_LIST_DIR}/image_load.cpp)
