# Particle systems and their particles.
morvane_test(particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/particle_system_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/particle_test.cpp ${CMAKE_CURRENT_LIST_DIR}/particle_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_colour_packing_test.cpp)
