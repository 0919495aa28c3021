# GDI fonts on the GDI stand-in: its scriptable backend for the exact cases,
# FreeType on the DejaVu fonts for the rest.
morvane_test(win_font SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/win_font_test.cpp
  LIBS refrender_client)
