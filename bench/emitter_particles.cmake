# Emitter-driven particle systems: one system of 1,024 live particles updated
# and drawn with its own state per frame, against a plain loop doing the same
# per-particle integration and quad writing.
add_executable(bench_emitter_particles ${CMAKE_CURRENT_LIST_DIR}/emitter_particles_bench.cpp)
target_link_libraries(bench_emitter_particles PRIVATE bench_allocation_counter morvane refrender_client benchmark::benchmark)
target_include_directories(bench_emitter_particles PRIVATE ${PROJECT_SOURCE_DIR}/tests)
morvane_place(bench_emitter_particles current)
