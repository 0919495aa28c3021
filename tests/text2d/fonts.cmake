# Font manager, text quad batching, FreeType fonts and what fonts do once
# their engine is gone, against DejaVu fonts copied into a temporary data root.
find_package(Freetype REQUIRED)
morvane_test(fonts SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/image_render_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glyph_effects_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glyph_quad_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font_manager_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/freetype_font_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font_lifetime_test.cpp
  LIBS refrender_client Freetype::Freetype)
