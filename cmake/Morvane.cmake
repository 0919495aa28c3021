# Build conventions shared by every directory.
#
# Two flavours of everything: "current" and "older". The older flavour compiles
# the same sources with MORVANE_OLDER_BUILD=1 and links the older interface of
# the foundation stand-in. Each flavour's runtime files land in their own folder
# (bin/ and bin/older/) so each engine finds its own render modules by name.

set(MORVANE_BIN_current ${CMAKE_BINARY_DIR}/bin)
set(MORVANE_BIN_older ${CMAKE_BINARY_DIR}/bin/older)
set(MORVANE_FLAVOURS current)
if(MORVANE_OLDER)
  list(APPEND MORVANE_FLAVOURS older)
endif()

set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_BUILD_RPATH "$ORIGIN")
set(CMAKE_INSTALL_RPATH "$ORIGIN")

add_compile_options(-Wall -Wextra)

# lld links the many test programs several times faster than the default
# linker, which counts on a two-core machine; every option the libraries need
# (version script, --exclude-libs, -Bsymbolic*) means the same to it.
# -DMORVANE_LLD=OFF keeps the system's default linker.
find_program(MORVANE_LLD_PROGRAM ld.lld)
if(MORVANE_LLD_PROGRAM)
  option(MORVANE_LLD "Link with lld" ON)
  if(MORVANE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The test programs' sources share one precompiled header per flavour
# (GoogleTest and the standard headers they all use): parsing those again for
# each of some two hundred sources is much of a cold build. A compiler cache
# would not cache a compile that uses it, and does the same work better on a
# warm cache, so the default is off under a compiler launcher.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(MORVANE_TEST_PCH_DEFAULT OFF)
else()
  set(MORVANE_TEST_PCH_DEFAULT ON)
endif()
option(MORVANE_TEST_PCH "Precompile the headers every test program uses" ${MORVANE_TEST_PCH_DEFAULT})

# In an optimised build the test programs' own code is optimised lightly:
# what they test, the engine's objects and libraries, keeps the build's full
# optimisation, and the programs compile in about half the time.
set(MORVANE_TEST_COMPILE_OPTIONS $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
if(MORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(MORVANE_FUZZ)
  # Coverage for libFuzzer in everything the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(MORVANE_TSAN)
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

# Every test program ends, so a fault that makes one hang must fail it rather
# than stall the run. The longest suite takes about 2 s in a release build;
# the limit leaves room for a slow two-core machine, and for the sanitizers'
# slowdown in their builds. -DMORVANE_TEST_TIMEOUT=<seconds> overrides it.
if(NOT DEFINED MORVANE_TEST_TIMEOUT)
  if(MORVANE_SANITIZE OR MORVANE_TSAN)
    set(MORVANE_TEST_TIMEOUT 900)
  else()
    set(MORVANE_TEST_TIMEOUT 300)
  endif()
endif()
# ctest's default for entries made without morvane_test.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CTestConfiguration.ini CONTENT "TimeOut: ${MORVANE_TEST_TIMEOUT}\n")

# Every test run stops at a block freed into the foundation library's
# allocator that it did not give (see stolvar/Memory.h).
set(MORVANE_TEST_ENVIRONMENT "STOLVAR_MEMORY_CHECK=abort")

# Suffix that names a flavour's targets: "" for current, "_older" for older.
function(morvane_suffix flavour out)
  if(flavour STREQUAL "older")
    set(${out} "_older" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Puts a target's runtime output in its flavour's folder.
function(morvane_place target flavour)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${MORVANE_BIN_${flavour}}
    LIBRARY_OUTPUT_DIRECTORY ${MORVANE_BIN_${flavour}})
endfunction()

# morvane_subsystem(<name> SOURCES ... [CURRENT_SOURCES ...] [OLDER_SOURCES ...] [LIBS ...])
# One object library per flavour: morvane_<name> and morvane_<name>_older.
# The engine libraries collect them in Src/Morvane/CMakeLists.txt.
function(morvane_subsystem name)
  cmake_parse_arguments(A "" "" "SOURCES;CURRENT_SOURCES;OLDER_SOURCES;LIBS" ${ARGN})
  foreach(flavour IN LISTS MORVANE_FLAVOURS)
    morvane_suffix(${flavour} sfx)
    set(t morvane_${name}${sfx})
    if(flavour STREQUAL "older")
      add_library(${t} OBJECT ${A_SOURCES} ${A_OLDER_SOURCES})
    else()
      add_library(${t} OBJECT ${A_SOURCES} ${A_CURRENT_SOURCES})
    endif()
    target_link_libraries(${t} PUBLIC morvane_headers${sfx})
    # Only what include/morvane/ marks with MORVANE_API leaves the library;
    # calls inside it need not go through the symbol table.
    set_target_properties(${t} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${t} PRIVATE -fno-semantic-interposition)
    foreach(lib IN LISTS A_LIBS)
      target_link_libraries(${t} PUBLIC ${lib})
    endforeach()
  endforeach()
endfunction()

# Gives a test program the flavour's precompiled header. One small program per
# flavour builds it, with only what every test program has (the flavour's
# definitions, GoogleTest), so every test can reuse it: a definition of its
# own that the header never sees does not invalidate it.
function(morvane_test_pch target flavour)
  if(NOT MORVANE_TEST_PCH)
    return()
  endif()
  morvane_suffix(${flavour} sfx)
  set(host test_pch_host${sfx})
  if(NOT TARGET ${host})
    set(main ${CMAKE_BINARY_DIR}/test_pch_host${sfx}.cpp)
    file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
    # An executable, like the programs that reuse it, so its code model
    # (position-independent executable) matches theirs.
    add_executable(${host} EXCLUDE_FROM_ALL ${main})
    target_link_libraries(${host} PRIVATE morvane_api${sfx} GTest::gtest)
    target_compile_options(${host} PRIVATE ${MORVANE_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${host} PRIVATE
      <gtest/gtest.h> <algorithm> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
      <cstring> <functional> <limits> <memory> <random> <string> <thread> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# morvane_test(<name> SOURCES ... [API] [CURRENT_ONLY] [OLDER_ONLY] [LIBS ...])
# A GoogleTest program per flavour, test_<name> and test_<name>_older, each a ctest entry.
# A test links the engine's objects (morvane_internal) and may use its own
# classes; with API it links the shipped shared library instead and sees only
# include/morvane/, as a client does.
function(morvane_test name)
  cmake_parse_arguments(A "API;CURRENT_ONLY;OLDER_ONLY" "" "SOURCES;LIBS" ${ARGN})
  foreach(flavour IN LISTS MORVANE_FLAVOURS)
    if(A_CURRENT_ONLY AND flavour STREQUAL "older")
      continue()
    endif()
    if(A_OLDER_ONLY AND flavour STREQUAL "current")
      continue()
    endif()
    morvane_suffix(${flavour} sfx)
    set(t test_${name}${sfx})
    add_executable(${t} ${A_SOURCES})
    if(A_API)
      target_link_libraries(${t} PRIVATE morvane${sfx})
    else()
      target_link_libraries(${t} PRIVATE morvane_internal${sfx})
    endif()
    target_link_libraries(${t} PRIVATE morvane_testsupport${sfx} GTest::gtest GTest::gmock ${A_LIBS})
    target_compile_options(${t} PRIVATE ${MORVANE_TEST_COMPILE_OPTIONS})
    morvane_test_pch(${t} ${flavour})
    morvane_place(${t} ${flavour})
    add_test(NAME ${t} COMMAND ${t} WORKING_DIRECTORY ${MORVANE_BIN_${flavour}})
    set_tests_properties(${t} PROPERTIES TIMEOUT ${MORVANE_TEST_TIMEOUT} ENVIRONMENT "${MORVANE_TEST_ENVIRONMENT}")
  endforeach()
endfunction()
