# Installs the build at BUILD_DIR into a prefix under WORK, builds the consumer project at
# CONSUMER_SOURCE against it, and checks what its CTest then sees: the package found in the
# prefix, one test per check, one check run alone by name, and the strict profile by label;
# then the same project against the build tree's own export.
# WORK is removed before and after, whatever the outcome.
cmake_minimum_required(VERSION 3.20)
set(prefix "${WORK}/prefix")
set(consumer "${WORK}/consumer")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(fail what)
  file(REMOVE_RECURSE "${WORK}")
  message(FATAL_ERROR "${what}")
endfunction()

# Runs the command; its output in `out_var`; fails the test when it does not exit 0.
function(run out_var)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
                  TIMEOUT 500)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " shown)
    fail("${shown} ended with ${status}:\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

set(config_args "")
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()
run(installed "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})
run(configured "${CMAKE_COMMAND}" -S "${CONSUMER_SOURCE}" -B "${consumer}" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}")
# Found in the prefix, not in the build tree, which exports a package too.
file(STRINGS "${consumer}/CMakeCache.txt" found_at REGEX "^nerb-acceptance_DIR:")
if(NOT found_at MATCHES "=${prefix}/")
  fail("the package was not found in the prefix ${prefix}: ${found_at}")
endif()
run(built "${CMAKE_COMMAND}" --build "${consumer}" ${config_args})

set(ctest_args --test-dir "${consumer}" --timeout 300)
if(CONFIG)
  list(APPEND ctest_args -C "${CONFIG}")
endif()
# The installed suite's own list, read apart from the consumer's discovery.
file(GLOB suite "${prefix}/bin/nerb-acceptance*")
run(agreed ${suite} --list -q)
run(every ${suite} --list -q --strict)
string(REGEX MATCHALL "[a-z_]+: test" agreed "${agreed}")
string(REGEX MATCHALL "[a-z_]+: test" every "${every}")
list(LENGTH agreed agreed_count)
list(LENGTH every every_count)
math(EXPR strict_count "${every_count} - ${agreed_count}")
if(agreed_count EQUAL 0 OR strict_count EQUAL 0)
  fail("the installed suite lists ${agreed_count} agreed and ${strict_count} strict checks")
endif()

run(listed "${CMAKE_CTEST_COMMAND}" ${ctest_args} -N)
if(NOT listed MATCHES "Total Tests: ${every_count}\n")
  fail("ctest -N does not list one test per check (${every_count}):\n${listed}")
endif()
foreach(line IN LISTS every)
  string(REPLACE ": test" "" name "${line}")
  if(NOT listed MATCHES "Test +#[0-9]+: acceptance\\.${name}\n")
    fail("ctest -N does not list acceptance.${name}:\n${listed}")
  endif()
endforeach()

run(alone "${CMAKE_CTEST_COMMAND}" ${ctest_args} -R native_setup)
if(NOT alone MATCHES "100% tests passed, 0 tests failed out of 1\n"
   OR NOT alone MATCHES "acceptance\\.native_setup \\.+ +Passed")
  fail("ctest -R native_setup did not run that check alone and pass:\n${alone}")
endif()

run(strict "${CMAKE_CTEST_COMMAND}" ${ctest_args} -L strict -j2)
if(NOT strict MATCHES "100% tests passed, 0 tests failed out of ${strict_count}\n")
  fail("ctest -L strict did not pass the ${strict_count} strict checks:\n${strict}")
endif()
foreach(line IN LISTS every)
  string(REPLACE ": test" "" name "${line}")
  if(name MATCHES "^strict_" AND NOT strict MATCHES "acceptance\\.${name} \\.+ +Passed")
    fail("ctest -L strict did not run acceptance.${name}:\n${strict}")
  endif()
endforeach()

# The same from the build tree, whose export names the programs built there.
run(from_tree_configured "${CMAKE_COMMAND}" -S "${CONSUMER_SOURCE}" -B "${WORK}/from-tree"
    -G "${GENERATOR}" "-Dnerb-acceptance_DIR=${BUILD_DIR}")
run(from_tree_built "${CMAKE_COMMAND}" --build "${WORK}/from-tree" ${config_args})
run(from_tree "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK}/from-tree" -N)
if(NOT from_tree MATCHES "Total Tests: ${every_count}\n")
  fail("from the build tree, ctest -N does not list one test per check:\n${from_tree}")
endif()
file(STRINGS "${WORK}/from-tree/nerb_acceptance_checks_1_tests.cmake" tree_suite
     REGEX "acceptance\\.native_setup")
if(NOT tree_suite MATCHES "${BUILD_DIR}/bin/nerb-acceptance")
  fail("from the build tree, the tests do not run the suite built there: ${tree_suite}")
endif()

file(REMOVE_RECURSE "${WORK}")
message(STATUS "consumer: ${every_count} tests listed; native_setup alone and "
               "${strict_count} strict checks passed")
