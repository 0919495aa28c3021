# Software skinning's plain and SSE blends against each other.
morvane_test(vertex_blend SOURCES ${CMAKE_CURRENT_LIST_DIR}/vertex_blend_test.cpp)
