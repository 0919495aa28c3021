# The allocation probe of the codec tests sees what hostile picture heads buy.
morvane_test(refrender SOURCES ${CMAKE_CURRENT_LIST_DIR}/refrender_test.cpp ${CMAKE_CURRENT_LIST_DIR}/TempDir.cpp
             ${PROJECT_SOURCE_DIR}/tests/image/LargestAllocation.cpp LIBS refrender_client)
