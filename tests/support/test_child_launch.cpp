/*
 * Builds the launch of the test child from the path of the running test program, so the child is
 * found beside it whatever the working directory is.
 */
#include "tests/support/test_child_launch.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace nerb::test {
namespace {

std::filesystem::path own_program() {
#ifdef _WIN32
  // The call returns the number of characters it stored, so resize() cuts off the unused rest.
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return self;
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

}  // namespace

std::filesystem::path test_child_path() {
  std::filesystem::path path = own_program().parent_path() / "nerb_test_child";
  path += own_program().extension();  // ".exe" on Windows
#ifdef NERB_TEST_CHILD_EMULATED
  path += ".emulated";  // its launcher script, which runs it under the emulator
#endif
  return path;
}

platform::ProcessSpec test_child(std::vector<std::string> steps) {
  return platform::ProcessSpec{test_child_path(), std::move(steps), {}, {}};
}

}  // namespace nerb::test
