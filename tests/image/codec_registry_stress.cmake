# Worker threads decode, look codecs up, walk the registry and register a
# codec of their own while the main thread makes and releases engines; CI
# runs it under ThreadSanitizer.
morvane_test(codec_registry_stress API SOURCES ${CMAKE_CURRENT_LIST_DIR}/codec_registry_stress.cpp)
