# What a part's draw record names when it is drawn: textures after a
# retexture, buffers after a device loss or reset, and picking meanwhile.
morvane_test(draw_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_records_test.cpp)
