# Cloaks worn over an instance's sub-models.
morvane_test(cloke SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloke_test.cpp)
