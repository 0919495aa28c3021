# Scene nodes and the node creator.
morvane_test(nodes SOURCES ${CMAKE_CURRENT_LIST_DIR}/nodes_test.cpp)
