# Script run after a test program is linked: lists its tests and writes one ctest test per test
# suite, so each suite runs in one process. Starting a sanitized program costs far more than most
# tests do, above all on a loaded machine; a suite is still small enough to spread over the cores.
# Input: PROGRAM, OUTPUT, TIMEOUT (per test in a suite), ENVIRONMENT (optional, ;-list).
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${ENVIRONMENT} "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # A suite line starts in column 0 and ends with '.', perhaps followed by a "# TypeParam" comment.
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

get_filename_component(folder "${PROGRAM}" DIRECTORY)
# Programs may share a suite's name: the test is named after both (test_platform_ui, WinAppTest ->
# platform_ui.WinAppTest).
get_filename_component(program_name "${PROGRAM}" NAME)
string(REGEX REPLACE "^test_" "" program_name "${program_name}")
set(content "")
foreach(suite IN LISTS suites)
  # Ctest's time-out is a back-stop against hangs: a suite may take its tests' back-stops added up,
  # but never more than three of them.
  set(count ${count_${suite}})
  if(count GREATER 3)
    set(count 3)
  endif()
  math(EXPR limit "${TIMEOUT} * ${count}")
  string(APPEND content
    "add_test([=[${program_name}.${suite}]=] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([=[${program_name}.${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${folder}]==] TIMEOUT ${limit}")
  if(ENVIRONMENT)
    string(APPEND content " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${OUTPUT}" "${content}")
