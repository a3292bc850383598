# Writes the CTest tests of nerb_acceptance_add_checks (nerb_acceptance_checks.cmake), one a
# check, from the suite's own `--list --format json`: run at build time with
# -D NERB_SETTINGS=<file> naming the settings that function wrote.
cmake_minimum_required(VERSION 3.20)
include("${NERB_SETTINGS}")

# A CMake bracket argument holding `text` whole.
function(bracket text out_var)
  set(equals "=")
  while(text MATCHES "\\]${equals}\\]")
    string(APPEND equals "=")
  endwhile()
  set(${out_var} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

set(profile "")
if(NERB_STRICT)
  set(profile --strict)
endif()
execute_process(
  COMMAND ${NERB_EMULATOR} "${NERB_SUITE}" --list --format json ${profile}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the checks failed: ${NERB_SUITE} --list --format json ${profile} "
                      "ended with ${status}: ${errors}")
endif()

# One JSON object a line; a ';' inside one must not split it.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(command "")
foreach(part IN LISTS NERB_EMULATOR)
  bracket("${part}" quoted)
  string(APPEND command " ${quoted}")
endforeach()
foreach(part "${NERB_SUITE}" --tool "${NERB_TOOL}" ${profile})
  bracket("${part}" quoted)
  string(APPEND command " ${quoted}")
endforeach()
set(extra "--timeout ${NERB_TIMEOUT} --format terse")
foreach(part IN LISTS NERB_EXTRA_ARGS)
  bracket("${part}" quoted)
  string(APPEND extra " ${quoted}")
endforeach()
# Above the suite's own bound on a check, so that the suite's clean-up comes first; none
# when the suite has none.
if(NERB_TIMEOUT EQUAL 0)
  set(ctest_timeout 0)
else()
  math(EXPR ctest_timeout "${NERB_TIMEOUT} + 30")
endif()

set(content "# Made by nerb_acceptance_add_checks from ${NERB_SUITE} --list; do not edit.\n")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "\"event\":\"discovered\"")
    continue()
  endif()
  string(JSON name GET "${line}" name)
  string(JSON group ERROR_VARIABLE no_group GET "${line}" group)
  string(JSON ignored ERROR_VARIABLE no_ignore GET "${line}" ignore)
  set(labels ${NERB_LABELS})
  if(NOT no_group)
    list(PREPEND labels "${group}")
  endif()
  bracket("${NERB_PREFIX}${name}" test_name)
  bracket("${name}" check)
  bracket("${labels}" label_list)
  string(APPEND content "add_test(${test_name}${command} --exact ${check} ${extra})\n")
  string(APPEND content "set_tests_properties(${test_name} PROPERTIES LABELS ${label_list} "
                        "TIMEOUT ${ctest_timeout})\n")
  if(NOT no_ignore AND ignored)
    string(APPEND content "set_tests_properties(${test_name} PROPERTIES DISABLED ON)\n")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${NERB_SUITE} --list --format json listed no check:\n${listing}")
endif()
file(WRITE "${NERB_OUT}" "${content}")
