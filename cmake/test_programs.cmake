# Test programs and their tests, each declared in one call.
#
#   vyk_test(NAME
#            SOURCES file...           the program's sources
#            LINKS library...          the layers and test support it uses
#            [MAIN gtest|shared|own]   gtest (default): GoogleTest's own main;
#                                      shared: vyk_test_main, which installs
#                                      the test binding of the base library
#                                      first; own: the program has its main
#            [DEFINITIONS def...] [LINK_OPTIONS opt...] [DEPENDS target...]
#            [ARGS arg...]             the test's command-line arguments
#            [CASES case...]           instead of one test NAME: one test per
#                                      case, each in a process of its own,
#            [CASE_NAME pattern]       named by the pattern (default
#                                      NAME.@CASE@) and run with
#            [CASE_ARGS arg...]        these arguments; "@CASE@" in either
#                                      stands for the case
#            [DISCOVER]                instead: one test per GoogleTest test,
#                                      found when the tests run
#            test properties, see vyk_add_test)
#
#   vyk_test_program(NAME SOURCES ... LINKS ... [MAIN ...] [DEFINITIONS ...]
#                    [LINK_OPTIONS ...] [DEPENDS ...])
#   vyk_add_test(NAME COMMAND program arg... [TIMEOUT seconds]
#                [LOCK resource...] [ENVIRONMENT VAR=value...]
#                [WORKING_DIRECTORY dir] [FAIL regex|NONE] [LABELS label...]
#                [PROPERTIES name value...])
#
# A Windows test program runs under Wine through the emulator
# (CMAKE_CROSSCOMPILING_EMULATOR); the labels unit, wine, soak and fuzz come
# from the folder (test_labels.cmake), LABELS adds to them. Unless told
# otherwise a test ends after 120 seconds and fails on a crash report:
# Wine's "Unhandled exception", or a sanitizer's.

if(VYK_WINDOWS)
  set(VYK_TEST_FAILURES "Unhandled exception")
else()
  set(VYK_TEST_FAILURES "ERROR: (Address|Leak)Sanitizer|runtime error:")
endif()

set(VYK_TEST_PROGRAM_OPTIONS MAIN)
set(VYK_TEST_PROGRAM_LISTS SOURCES LINKS DEFINITIONS LINK_OPTIONS DEPENDS)
set(VYK_TEST_OPTIONS TIMEOUT WORKING_DIRECTORY FAIL)
set(VYK_TEST_LISTS LOCK ENVIRONMENT LABELS PROPERTIES)

function(vyk_test_program name)
  cmake_parse_arguments(PROGRAM "" "${VYK_TEST_PROGRAM_OPTIONS}" "${VYK_TEST_PROGRAM_LISTS}"
                        ${ARGN})
  add_executable(${name} ${PROGRAM_SOURCES})
  if(NOT PROGRAM_MAIN OR PROGRAM_MAIN STREQUAL "gtest")
    set(main GTest::gtest_main)
  elseif(PROGRAM_MAIN STREQUAL "shared")
    set(main vyk_test_main)
  elseif(PROGRAM_MAIN STREQUAL "own")
    set(main)
  else()
    message(FATAL_ERROR "${name}: MAIN is gtest, shared or own, not ${PROGRAM_MAIN}")
  endif()
  target_link_libraries(${name} PRIVATE ${PROGRAM_LINKS} ${main})
  if(PROGRAM_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${PROGRAM_DEFINITIONS})
  endif()
  if(PROGRAM_LINK_OPTIONS)
    target_link_options(${name} PRIVATE ${PROGRAM_LINK_OPTIONS})
  endif()
  if(PROGRAM_DEPENDS)
    add_dependencies(${name} ${PROGRAM_DEPENDS})
  endif()
endfunction()

# The time-out and failure pattern of a test that names none, set in the
# caller's scope.
macro(vyk_test_defaults)
  if(NOT TEST_TIMEOUT)
    set(TEST_TIMEOUT 120)
  endif()
  if(NOT DEFINED TEST_FAIL)
    set(TEST_FAIL "${VYK_TEST_FAILURES}")
  endif()
endmacro()

# Sets the properties of vyk_test and vyk_add_test, from the caller's parsed
# arguments (prefix TEST_), on the tests `names`. One property at a time, so
# that a list (several locks or variables) stays one value.
function(vyk_set_test_properties)
  vyk_test_defaults()
  set_property(TEST ${ARGN} PROPERTY TIMEOUT ${TEST_TIMEOUT})
  if(NOT TEST_FAIL STREQUAL "NONE")
    set_property(TEST ${ARGN} PROPERTY FAIL_REGULAR_EXPRESSION "${TEST_FAIL}")
  endif()
  foreach(property LOCK:RESOURCE_LOCK ENVIRONMENT:ENVIRONMENT LABELS:LABELS)
    string(REPLACE ":" ";" property ${property})
    list(GET property 0 argument)
    list(GET property 1 property)
    if(TEST_${argument})
      set_property(TEST ${ARGN} APPEND PROPERTY ${property} ${TEST_${argument}})
    endif()
  endforeach()
  if(TEST_WORKING_DIRECTORY)
    set_property(TEST ${ARGN} PROPERTY WORKING_DIRECTORY ${TEST_WORKING_DIRECTORY})
  endif()
  if(TEST_PROPERTIES)
    set_tests_properties(${ARGN} PROPERTIES ${TEST_PROPERTIES})
  endif()
endfunction()

function(vyk_add_test name)
  cmake_parse_arguments(TEST "" "${VYK_TEST_OPTIONS}" "COMMAND;${VYK_TEST_LISTS}" ${ARGN})
  add_test(NAME ${name} COMMAND ${TEST_COMMAND})
  vyk_set_test_properties(${name})
endfunction()

function(vyk_test name)
  cmake_parse_arguments(TEST "DISCOVER" "${VYK_TEST_PROGRAM_OPTIONS};${VYK_TEST_OPTIONS};CASE_NAME"
                        "${VYK_TEST_PROGRAM_LISTS};${VYK_TEST_LISTS};ARGS;CASES;CASE_ARGS"
                        ${ARGN})
  set(program_arguments)
  foreach(option ${VYK_TEST_PROGRAM_OPTIONS} ${VYK_TEST_PROGRAM_LISTS})
    if(DEFINED TEST_${option})
      list(APPEND program_arguments ${option} ${TEST_${option}})
    endif()
  endforeach()
  vyk_test_program(${name} ${program_arguments})

  if(TEST_DISCOVER)
    # The discovered tests take single-valued properties only.
    vyk_test_defaults()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT ${TEST_TIMEOUT} FAIL_REGULAR_EXPRESSION "${TEST_FAIL}"
                                    ${TEST_PROPERTIES})
    return()
  endif()
  set(names)
  if(TEST_CASES)
    if(NOT TEST_CASE_NAME)
      set(TEST_CASE_NAME "${name}.@CASE@")
    endif()
    foreach(case ${TEST_CASES})
      string(REPLACE "@CASE@" "${case}" test_name "${TEST_CASE_NAME}")
      string(REPLACE "@CASE@" "${case}" test_args "${TEST_CASE_ARGS}")
      add_test(NAME ${test_name} COMMAND ${name} ${test_args})
      list(APPEND names ${test_name})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} ${TEST_ARGS})
    set(names ${name})
  endif()
  vyk_set_test_properties(${names})
endfunction()
