# A client playing random orders of ordinary calls against the engine, judged
# by the sanitizers, the reference render module's misuse list and the
# engine's ASSERT lines. Loads complete in the pump on the calling thread.
# The client's families of operations are the client_sequence_*.cpp files.
file(GLOB MORVANE_CLIENT_SEQUENCE_SRC CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/client_sequence_*.cpp)
morvane_fuzzer(client_sequence ${CMAKE_CURRENT_LIST_DIR}/client_sequence.cpp ${MORVANE_CLIENT_SEQUENCE_SRC})
target_link_libraries(fuzz_client_sequence PRIVATE refrender_client)
# The same client against the older build, where it is configured.
if(TARGET morvane_internal_older)
  add_executable(fuzz_client_sequence_older ${CMAKE_CURRENT_LIST_DIR}/client_sequence.cpp ${MORVANE_CLIENT_SEQUENCE_SRC})
  target_link_libraries(fuzz_client_sequence_older PRIVATE morvane_internal_older morvane_writers refrender_client)
  target_link_options(fuzz_client_sequence_older PRIVATE -fsanitize=fuzzer)
  morvane_place(fuzz_client_sequence_older older)
endif()
