# Particle systems: 100 systems of 500 live particles updated and drawn into
# the particle ring per frame.
add_executable(bench_particles ${CMAKE_CURRENT_LIST_DIR}/particles_bench.cpp)
target_link_libraries(bench_particles PRIVATE bench_allocation_counter morvane refrender_client benchmark::benchmark)
target_include_directories(bench_particles PRIVATE ${PROJECT_SOURCE_DIR}/tests)
morvane_place(bench_particles current)
