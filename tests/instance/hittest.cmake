# Hit-testing of instances and nodes with a ray.
morvane_test(hittest SOURCES ${CMAKE_CURRENT_LIST_DIR}/hittest_test.cpp)
