# The particle and ribbon systems of model instances.
morvane_test(instance_effects SOURCES ${CMAKE_CURRENT_LIST_DIR}/instance_effects_test.cpp)
