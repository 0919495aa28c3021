# mzdump: decodes an MZ file with the engine and prints what it holds.
add_executable(mzdump ${CMAKE_CURRENT_LIST_DIR}/mzdump/mzdump.cpp)
target_link_libraries(mzdump PRIVATE morvane_internal)
morvane_place(mzdump current)
