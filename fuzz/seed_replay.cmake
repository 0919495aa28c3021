# Every fuzz target runs its seeds once under the fuzz jobs' limits
# (scripts/test.sh), so a seed that trips them fails here, not only in a
# fuzzing run.
file(GLOB MORVANE_FUZZ_CORPORA LIST_DIRECTORIES true ${CMAKE_CURRENT_LIST_DIR}/corpus/*)
foreach(corpus IN LISTS MORVANE_FUZZ_CORPORA)
  get_filename_component(name ${corpus} NAME)
  if(IS_DIRECTORY ${corpus} AND TARGET fuzz_${name})
    file(GLOB seeds CONFIGURE_DEPENDS ${corpus}/*)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/seed_replay/${name})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME fuzz_${name}_seeds COMMAND fuzz_${name} -malloc_limit_mb=256 -rss_limit_mb=4096 -timeout=60 ${seeds}
             WORKING_DIRECTORY ${work})
    # An older-build twin replays the same seeds.
    if(TARGET fuzz_${name}_older)
      file(MAKE_DIRECTORY ${work}_older)
      add_test(NAME fuzz_${name}_older_seeds COMMAND fuzz_${name}_older -malloc_limit_mb=256 -rss_limit_mb=4096
               -timeout=60 ${seeds} WORKING_DIRECTORY ${work}_older)
    endif()
  endif()
endforeach()
