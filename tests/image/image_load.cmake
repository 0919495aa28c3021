# Loading pictures by name against decoding the same bytes from memory.
morvane_test(image_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageLoadTest.cpp)
