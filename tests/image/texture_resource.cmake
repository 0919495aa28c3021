# Texture resources.
morvane_test(texture_resource SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextureResourceTest.cpp)
