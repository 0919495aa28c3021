morvane_test(refrender SOURCES ${CMAKE_CURRENT_LIST_DIR}/refrender_test.cpp LIBS refrender_client)
