# GoogleTest for a cross build: compiled from its sources with the cross compiler, since an
# installed libgtest belongs to the build machine. NERB_GTEST_SOURCE_DIR names the sources.
if(NOT TARGET GTest::gtest_main)
  if(NOT NERB_GTEST_SOURCE_DIR)
    set(NERB_GTEST_SOURCE_DIR /usr/src/googletest)
  endif()
  if(NOT EXISTS "${NERB_GTEST_SOURCE_DIR}/CMakeLists.txt")
    set(GTest_FOUND FALSE)
    set(GTest_NOT_FOUND_MESSAGE
        "no GoogleTest sources at ${NERB_GTEST_SOURCE_DIR} (set NERB_GTEST_SOURCE_DIR)")
    return()
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${NERB_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # The project's warnings-as-errors are for its own code.
  foreach(target gtest gtest_main)
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
  endforeach()
endif()
set(GTest_FOUND TRUE)
