# Frustum culling: isVisible(AABB) and intersectAABB over 10,000 boxes against
# a plain loop doing the same corner tests.
add_executable(bench_camera ${CMAKE_CURRENT_LIST_DIR}/camera_bench.cpp)
target_link_libraries(bench_camera PRIVATE morvane benchmark::benchmark)
morvane_place(bench_camera current)
