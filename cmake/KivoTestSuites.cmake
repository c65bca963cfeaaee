# Registers a GoogleTest program's tests with CTest a suite at a time.
#
# Starting a test program loads Qt, FFmpeg and their hundred-odd libraries,
# which takes longer than most of our tests; one process per test made that
# start most of the suite's time. So CTest runs each suite in one process,
# and each test of a parameterised suite (the long table shards) alone, so
# that those still run side by side. A suite of one test keeps its test's
# name; a suite of several is named after the suite.
#
# The thread sanitizer forgets a lock when its memory is freed, not when a
# stack frame ends: a test helper that holds a lock lives on the heap, or a
# later test's lock at the same stack address inherits its lock order (a
# deadlock report of locks that never lived together).
#
# Configure time: kivo_test_suites(<target> PROPERTIES <properties...>).
# Test time (CTest includes the file this writes): the program lists its
# tests again whenever it is newer than the list made from it.

set(KIVO_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(kivo_test_suites target)
  cmake_parse_arguments(S "" "" "PROPERTIES" ${ARGN})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(list_file ${base}_suites.cmake)
  string(CONCAT content
    "if(NOT EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "  return()\n"
    "endif()\n"
    "if(NOT EXISTS \"${list_file}\" OR NOT \"${list_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\"\n"
    "   OR NOT \"${list_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\"\n"
    "   OR NOT \"${list_file}\" IS_NEWER_THAN \"${KIVO_TEST_SUITES_SCRIPT}\")\n"
    "  include(\"${KIVO_TEST_SUITES_SCRIPT}\")\n"
    "  kivo_test_suites_write([==[$<TARGET_FILE:${target}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "                         [==[${list_file}]==] [==[${S_PROPERTIES}]==])\n"
    "endif()\n"
    "include(\"${list_file}\")\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# One add_test and its properties, as CMake code.
function(kivo_test_suites_entry out name filter program workdir properties skip)
  set(entry "add_test([==[${name}]==] [==[${program}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND entry "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==]")
  foreach(p ${properties})
    string(APPEND entry " [==[${p}]==]")
  endforeach()
  # A test that skips (a tool missing) shows as skipped. A suite of several
  # has no such mark: one test's skip must not hide the others' results.
  if(skip)
    string(APPEND entry " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  string(APPEND entry ")\n")
  set(${out} "${${out}}${entry}" PARENT_SCOPE)
endfunction()

# Lists the program's tests and writes their CTest entries to list_file.
function(kivo_test_suites_write program workdir list_file properties)
  execute_process(COMMAND "${program}" --gtest_list_tests WORKING_DIRECTORY "${workdir}" TIMEOUT 60
                  OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${rc}):\n${listed}")
  endif()
  string(REPLACE ";" "\\;" listed "${listed}")
  string(REPLACE "\n" ";" lines "${listed}")
  set(suites)
  foreach(line ${lines})
    string(REGEX REPLACE " +#.*" "" line "${line}")
    if(line MATCHES "^  (.+)$")
      list(APPEND "tests_${suite}" "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^(.+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
    endif()
  endforeach()
  set(code "")
  foreach(suite ${suites})
    set(tests ${tests_${suite}})
    list(LENGTH tests count)
    if(count EQUAL 1 OR suite MATCHES "/")
      foreach(test ${tests})
        kivo_test_suites_entry(code "${suite}.${test}" "${suite}.${test}" "${program}" "${workdir}" "${properties}" ON)
      endforeach()
    else()
      kivo_test_suites_entry(code "${suite}" "${suite}.*" "${program}" "${workdir}" "${properties}" OFF)
    endif()
  endforeach()
  file(WRITE "${list_file}" "${code}")
endfunction()
