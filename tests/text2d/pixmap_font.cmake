# Pixmap fonts cut from an image, and the older build's image that arrives
# through a file request.
morvane_test(pixmap_font SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pixmap_font_test.cpp
  LIBS refrender_client)
