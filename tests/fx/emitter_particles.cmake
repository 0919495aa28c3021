# Emitter-driven particle systems, their emitters and their drawing.
morvane_test(emitter_particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/mm_particle_system_test.cpp)
