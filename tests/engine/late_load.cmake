# The engine library opened with dlopen by a process already running threads.
# The program links neither the engine nor the foundation library, so that
# both arrive late; it only shares the public headers of its build.
foreach(flavour IN LISTS MORVANE_FLAVOURS)
  morvane_suffix(${flavour} sfx)
  set(t test_late_load${sfx})
  add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/late_load_test.cpp)
  target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(${t} PRIVATE MORVANE_LIBRARY_FILE="$<TARGET_FILE:morvane${sfx}>")
  if(flavour STREQUAL "older")
    target_compile_definitions(${t} PRIVATE MORVANE_OLDER_BUILD=1)
  endif()
  target_link_libraries(${t} PRIVATE GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS} Threads::Threads)
  add_dependencies(${t} morvane${sfx})
  morvane_place(${t} ${flavour})
  add_test(NAME ${t} COMMAND ${t} WORKING_DIRECTORY ${MORVANE_BIN_${flavour}})
  set_tests_properties(${t} PROPERTIES TIMEOUT ${MORVANE_TEST_TIMEOUT} ENVIRONMENT "${MORVANE_TEST_ENVIRONMENT}")
endforeach()
