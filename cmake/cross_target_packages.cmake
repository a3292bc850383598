# Shared by the cross toolchain files that run tests: look for libraries, headers and
# packages under the target's root only (programs such as the emulator come from the host),
# take GoogleTest and nlohmann/json from the package files in cross/ (built or copied for the
# target from the build machine's source and header packages), and list the test programs
# when CTest runs rather than when they are linked, so that a build needs no emulator and a
# slow first start of one cannot fail it.
# The including file sets CMAKE_FIND_ROOT_PATH first.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DEFINED GTest_DIR)
  set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/cross/GTest)
endif()
if(NOT DEFINED nlohmann_json_DIR)
  set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/cross/nlohmann_json)
endif()

set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
