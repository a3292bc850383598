# The Windows process layer on real Windows children (included from tests/CMakeLists.txt on
# Windows). nerb_win_child is the child; the tests find it beside themselves.
find_package(Threads REQUIRED)
add_executable(nerb_win_child frame/win_child.cpp)
if(MINGW)
  target_link_options(nerb_win_child PRIVATE -municode)
endif()
target_link_libraries(nerb_win_child PRIVATE Threads::Threads)

add_executable(nerb_frame_win32_tests
  frame/win_child_launch_win32.cpp
  frame/command_line_win32_test.cpp
  frame/runner_win32_test.cpp
  frame/child_win32_test.cpp
  frame/temp_dir_win32_test.cpp)
target_link_libraries(nerb_frame_win32_tests PRIVATE nerb_frame GTest::gtest_main)
add_dependencies(nerb_frame_win32_tests nerb_win_child)
gtest_discover_tests(nerb_frame_win32_tests DISCOVERY_TIMEOUT 120)
