# Fb animation files and the Fb file caches.
morvane_test(fb SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fb_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fb_cache_test.cpp)
# A model held in its decode on the loader thread while its Fb file arrives;
# CI runs it under ThreadSanitizer.
morvane_test(fb_cache_stress SOURCES ${CMAKE_CURRENT_LIST_DIR}/fb_cache_stress.cpp)
