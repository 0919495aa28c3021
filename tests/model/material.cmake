# Materials and material layers.
morvane_test(material SOURCES ${CMAKE_CURRENT_LIST_DIR}/material_test.cpp)
