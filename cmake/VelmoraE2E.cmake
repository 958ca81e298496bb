# velmora_add_e2e_suite(<target> SOURCES <files...>
#                       [PROGRAM] [TOOLS] [LIBS <libs...>] [DEPENDS <targets...>]
#                       [DEFINITIONS <NAME=value...>] [TIMEOUT <seconds>])
#
# One end-to-end test program: a GoogleTest executable whose tests run the
# real program under a private Xvfb (tests/e2e/desktop.h), registered with
# the label "e2e", one at a time (they share the machine's screen and
# processes).  Every suite sees the same paths:
#   VELMORA_SOURCE_DIR, VELMORA_BUILD_DIR, VELMORA_PROGRAM_DIR_PATH,
#   CMAKE_COMMAND, E2E_ARTIFACTS (the suite's artifacts/ folder),
#   E2E_PAGES (its pages/ folder, when it has one) and E2E_PAGE_PROBE (the
#   script the fixture adds to the pages it runs).
# PROGRAM builds the program, its bridge and its pages first; TOOLS also the
# renderer and the program folder's tools.
function(velmora_add_e2e_suite target)
  cmake_parse_arguments(E "PROGRAM;TOOLS" "TIMEOUT" "SOURCES;LIBS;DEPENDS;DEFINITIONS" ${ARGN})
  include(GoogleTest)
  add_executable(${target} ${E_SOURCES})
  target_link_libraries(${target} PRIVATE ${E_LIBS} GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  set(pages "")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/pages)
    set(pages "E2E_PAGES=\"${CMAKE_CURRENT_SOURCE_DIR}/pages\"")
  endif()
  target_compile_definitions(${target} PRIVATE
    VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELMORA_BUILD_DIR="${CMAKE_BINARY_DIR}"
    VELMORA_PROGRAM_DIR_PATH="${VELMORA_PROGRAM_DIR}"
    CMAKE_COMMAND="${CMAKE_COMMAND}"
    E2E_ARTIFACTS="${CMAKE_CURRENT_BINARY_DIR}/artifacts"
    E2E_PAGE_PROBE="${CMAKE_SOURCE_DIR}/tests/e2e/page_probe.js"
    ${pages}
    ${E_DEFINITIONS})
  if(E_PROGRAM OR E_TOOLS)
    add_dependencies(${target} velmora velmora_bridge_extension velmora_pages)
  endif()
  if(E_TOOLS)
    add_dependencies(${target} ondula)
    if(TARGET velmora_tools)
      add_dependencies(${target} velmora_tools)
    endif()
  endif()
  if(E_DEPENDS)
    add_dependencies(${target} ${E_DEPENDS})
  endif()
  set(timeout "")
  if(E_TIMEOUT)
    set(timeout TIMEOUT ${E_TIMEOUT})
  endif()
  gtest_discover_tests(${target} PROPERTIES LABELS e2e RUN_SERIAL TRUE ${timeout} DISCOVERY_TIMEOUT 60)
endfunction()
