# The client-sequence programs with the real loader thread, while another
# thread builds and drops render queues of its own; CI runs it under
# ThreadSanitizer.
file(GLOB client_sequence_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/client_sequence_*.cpp)
morvane_test(client_sequence_stress SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_sequence_stress.cpp ${client_sequence_src})
foreach(flavour IN LISTS MORVANE_FLAVOURS)
  morvane_suffix(${flavour} sfx)
  target_include_directories(test_client_sequence_stress${sfx} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
endforeach()
