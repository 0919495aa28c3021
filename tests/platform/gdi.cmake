# The GDI stand-in on its own: contexts, sections, clipping, FreeType on
# the DejaVu fonts and the scriptable fake.
morvane_test(gdi SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdi_test.cpp)
