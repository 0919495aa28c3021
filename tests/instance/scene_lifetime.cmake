# Lifetimes in the scene: callbacks that release, released nodes still
# queued, children whose bone goes, objects that outlive their engine.
morvane_test(scene_lifetime SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_lifetime_test.cpp)
