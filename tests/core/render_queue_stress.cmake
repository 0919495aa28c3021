# Render queues made and filled on a worker thread while the render thread
# lets effect systems go; CI runs it under ThreadSanitizer.
morvane_test(render_queue_stress API SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_queue_stress.cpp)
