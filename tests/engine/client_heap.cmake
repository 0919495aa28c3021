# A client program with a heap of its own (global operator new and delete
# over a tagged C heap) that links the shipped engine library as clients do:
# no block may cross the library boundary in either direction. Its objects
# and inline members, its copies of the inline classes, a FreeType font by
# file name, the containers the API returns and the pixel arrays it hands to
# images (by loadDynamicImage and through a codec of its own), and the fields of
# a loaded model's records written in place. The sanitizer build also
# checks that each block goes back to the family of functions that gave it
# (ClientHeap.cpp sets alloc_dealloc_mismatch).
morvane_test(client_heap API SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/client_heap_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_heap_record_fields_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClientHeap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InlineClassCopies.cpp)
