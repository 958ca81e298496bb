# velmora_add_fuzzer(<name> SOURCES <files...> LIBS <libs...> [CORPUS <dir>])
#
# With VELMORA_FUZZ (clang): a libFuzzer program fuzz_<name>.
# Without it: the same entry point linked with a small driver that replays
# every file of the corpus folder, registered as a unit test, so inputs that
# once found a fault keep being checked by the ordinary build.
function(velmora_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VELMORA_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZERS fuzz_${name})
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZER_LINES
                 "$<TARGET_FILE:fuzz_${name}>|${F_CORPUS}")
  else()
    add_executable(replay_${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_link_libraries(replay_${name} PRIVATE ${F_LIBS})
    if(F_CORPUS AND BUILD_TESTING)
      add_test(NAME fuzz_replay_${name} COMMAND replay_${name} ${F_CORPUS})
      set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS unit)
    endif()
  endif()
endfunction()

# One target that builds every fuzzer, and fuzzers.txt naming each with its
# corpus, for tests/fuzz/run-all.sh.  Called once at the end of the top level.
function(velmora_finish_fuzzers)
  if(NOT VELMORA_FUZZ)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY VELMORA_FUZZERS)
  get_property(lines GLOBAL PROPERTY VELMORA_FUZZER_LINES)
  add_custom_target(fuzzers DEPENDS ${targets})
  string(REPLACE ";" "\n" text "${lines}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${text}\n")
endfunction()
