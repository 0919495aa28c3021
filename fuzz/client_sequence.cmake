# A client playing random orders of ordinary calls against the engine, judged
# by the sanitizers, the reference render module's misuse list and the
# engine's ASSERT lines. Loads complete in the pump on the calling thread.
# The client's families of operations are the client_sequence_*.cpp files.
#
# Both builds link the shipped shared library, as a client does, with the
# client's own heap: in the older build a block that crosses the library
# boundary reaches the foundation's allocator, which stops the run
# (client_sequence.cpp sets STOLVAR_MEMORY_CHECK=abort and ASan's
# alloc-dealloc check).
file(GLOB MORVANE_CLIENT_SEQUENCE_SRC CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/client_sequence_*.cpp)
foreach(flavour IN LISTS MORVANE_FLAVOURS)
  morvane_suffix(${flavour} sfx)
  set(t fuzz_client_sequence${sfx})
  add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/client_sequence.cpp ${MORVANE_CLIENT_SEQUENCE_SRC})
  target_link_libraries(${t} PRIVATE morvane${sfx} qgdi${sfx} morvane_writers refrender_client)
  target_link_options(${t} PRIVATE -fsanitize=fuzzer)
  morvane_place(${t} ${flavour})
endforeach()
