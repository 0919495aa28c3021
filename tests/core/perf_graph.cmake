morvane_test(perf_graph SOURCES ${CMAKE_CURRENT_LIST_DIR}/perf_graph_test.cpp LIBS refrender_client)
