# nerb_acceptance_add_checks(TOOL <path or target> [STRICT] [PREFIX <prefix>]
#                            [LABELS <label>...] [TIMEOUT <seconds>] [EXTRA_ARGS <arg>...]
#                            [SUITE <target>] [DISCOVERY_TARGET <name>])
#
# One CTest test per check of the suite, run against TOOL: the test <PREFIX><check> runs
# `nerb-acceptance --tool TOOL --exact <check>`, labelled with the check's group (lifecycle,
# messaging, identity, strict) and LABELS. STRICT adds the strict profile's checks. TIMEOUT
# is the suite's own bound on one check (default 60); CTest's comes 30 s later, so that the
# suite's clean-up runs first. EXTRA_ARGS go to the suite after the others. SUITE is the
# suite's executable target (default nerb::acceptance).
#
# The checks are listed at build time, from the suite's own `--list --format json`, by the
# target DISCOVERY_TARGET (default nerb_acceptance_checks, numbered from the second call on),
# which is part of `all`: the list is made again whenever the suite changes, so it never
# drifts from the binary. Until it has run, CTest shows one failing test, <PREFIX>NOT_BUILT,
# that says so.
include_guard(GLOBAL)

set(_NERB_ACCEPTANCE_DISCOVER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/nerb_acceptance_discover.cmake")

# A CMake bracket argument holding `text` whole, whatever brackets it holds.
function(_nerb_acceptance_bracket text out_var)
  set(equals "=")
  while(text MATCHES "\\]${equals}\\]")
    string(APPEND equals "=")
  endwhile()
  set(${out_var} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

function(nerb_acceptance_add_checks)
  cmake_parse_arguments(PARSE_ARGV 0 arg "STRICT" "TOOL;PREFIX;TIMEOUT;SUITE;DISCOVERY_TARGET"
                        "LABELS;EXTRA_ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "nerb_acceptance_add_checks: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TOOL)
    message(FATAL_ERROR "nerb_acceptance_add_checks: TOOL <path or target> is required")
  endif()
  if(NOT arg_SUITE)
    set(arg_SUITE nerb::acceptance)
  endif()
  if(NOT TARGET "${arg_SUITE}")
    message(FATAL_ERROR "nerb_acceptance_add_checks: SUITE '${arg_SUITE}' is no target "
                        "(find_package(nerb-acceptance CONFIG REQUIRED) defines nerb::acceptance)")
  endif()
  if(NOT DEFINED arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  if(NOT arg_TIMEOUT MATCHES "^[0-9]+$")
    message(FATAL_ERROR "nerb_acceptance_add_checks: TIMEOUT needs a whole number of seconds, "
                        "got '${arg_TIMEOUT}'")
  endif()

  if(TARGET "${arg_TOOL}")
    set(tool "$<TARGET_FILE:${arg_TOOL}>")
  else()
    get_filename_component(tool "${arg_TOOL}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()

  # Each call gets files and a target of its own.
  get_property(count GLOBAL PROPERTY _NERB_ACCEPTANCE_CALLS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY _NERB_ACCEPTANCE_CALLS ${count})
  if(NOT arg_DISCOVERY_TARGET)
    set(arg_DISCOVERY_TARGET nerb_acceptance_checks)
    if(count GREATER 1)
      string(APPEND arg_DISCOVERY_TARGET "_${count}")
    endif()
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/nerb_acceptance_checks_${count}")

  # A multi-config build lists the checks once per configuration; CTest reads the list of
  # the configuration it tests (-C).
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(config_suffix "_$<CONFIG>")
  else()
    set(config_suffix "")
  endif()

  # What the listing needs, written at generation time so that target paths are resolved
  # and lists keep their elements whole.
  set(settings "")
  foreach(name SUITE TOOL)
    if(name STREQUAL SUITE)
      set(value "$<TARGET_FILE:${arg_SUITE}>")
    else()
      set(value "${tool}")
    endif()
    _nerb_acceptance_bracket("${value}" quoted)
    string(APPEND settings "set(NERB_${name} ${quoted})\n")
  endforeach()
  foreach(name PREFIX TIMEOUT)
    _nerb_acceptance_bracket("${arg_${name}}" quoted)
    string(APPEND settings "set(NERB_${name} ${quoted})\n")
  endforeach()
  foreach(name LABELS EXTRA_ARGS)
    string(APPEND settings "set(NERB_${name})\n")
    foreach(item IN LISTS arg_${name})
      _nerb_acceptance_bracket("${item}" quoted)
      string(APPEND settings "list(APPEND NERB_${name} ${quoted})\n")
    endforeach()
  endforeach()
  set(emulator "")
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
  string(APPEND settings "set(NERB_EMULATOR)\n")
  foreach(item IN LISTS emulator)
    _nerb_acceptance_bracket("${item}" quoted)
    string(APPEND settings "list(APPEND NERB_EMULATOR ${quoted})\n")
  endforeach()
  if(arg_STRICT)
    string(APPEND settings "set(NERB_STRICT ON)\n")
  else()
    string(APPEND settings "set(NERB_STRICT OFF)\n")
  endif()
  set(settings_file "${base}_settings${config_suffix}.cmake")
  set(tests_file "${base}_tests${config_suffix}.cmake")
  _nerb_acceptance_bracket("${tests_file}" quoted_out)
  string(APPEND settings "set(NERB_OUT ${quoted_out})\n")
  file(GENERATE OUTPUT "${settings_file}" CONTENT "${settings}")

  add_custom_command(
    OUTPUT "${tests_file}"
    COMMAND "${CMAKE_COMMAND}" -D "NERB_SETTINGS=${settings_file}"
            -P "${_NERB_ACCEPTANCE_DISCOVER_SCRIPT}"
    DEPENDS "$<TARGET_FILE:${arg_SUITE}>" "${settings_file}" "${_NERB_ACCEPTANCE_DISCOVER_SCRIPT}"
    COMMENT "Listing the acceptance checks for CTest (${arg_DISCOVERY_TARGET})"
    VERBATIM)
  add_custom_target(${arg_DISCOVERY_TARGET} ALL DEPENDS "${tests_file}")
  # A suite built in this project is built first.
  get_target_property(imported "${arg_SUITE}" IMPORTED)
  if(NOT imported)
    get_target_property(aliased "${arg_SUITE}" ALIASED_TARGET)
    if(aliased)
      add_dependencies(${arg_DISCOVERY_TARGET} ${aliased})
    else()
      add_dependencies(${arg_DISCOVERY_TARGET} ${arg_SUITE})
    endif()
  endif()

  # What CTest reads: the list when it has been made, else one test that says to build it.
  if(multi_config)
    set(list_file "${base}_tests_\${CTEST_CONFIGURATION_TYPE}.cmake")
  else()
    set(list_file "${tests_file}")
  endif()
  _nerb_acceptance_bracket("${arg_PREFIX}NOT_BUILT" not_built_name)
  _nerb_acceptance_bracket(
    "the acceptance checks are not listed yet: build the target ${arg_DISCOVERY_TARGET} (cmake --build ${CMAKE_BINARY_DIR} --target ${arg_DISCOVERY_TARGET})"
    not_built_message)
  set(include_file "${base}_include.cmake")
  file(WRITE "${include_file}"
       "if(EXISTS \"${list_file}\")\n"
       "  include(\"${list_file}\")\n"
       "else()\n"
       "  add_test(${not_built_name} \"${CMAKE_COMMAND}\" -E echo ${not_built_message})\n"
       "  set_tests_properties(${not_built_name} PROPERTIES WILL_FAIL ON)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
