# Ribbon systems.
morvane_test(ribbons SOURCES ${CMAKE_CURRENT_LIST_DIR}/ribbon_system_test.cpp)
