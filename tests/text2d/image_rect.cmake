# Image rectangles: tiling, drawing, partial draws, masks and hit-testing.
morvane_test(image_rect SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_rect_test.cpp)
