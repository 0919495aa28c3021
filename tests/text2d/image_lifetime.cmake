# Image rectangles, Mpw frames and Mpw animations once the engine they were
# made under has been released.
morvane_test(image_lifetime SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_lifetime_test.cpp)
