# Bones, skeletons and posing.
morvane_test(posing SOURCES ${CMAKE_CURRENT_LIST_DIR}/posing_test.cpp)
