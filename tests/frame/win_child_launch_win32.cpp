/*
 * Finds the helper program in the running test executable's folder and builds launches of it, with
 * the steps as arguments and no environment changes.
 */
#include "tests/frame/win_child_launch_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace nerb::platform::test {

std::filesystem::path win_child_path() {
  std::wstring self(32768, L'\0');
  // The call returns the length without the closing zero, so this cuts off the unused rest.
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path() / L"nerb_win_child.exe";
}

ProcessSpec win_child(std::vector<std::string> steps) {
  return ProcessSpec{win_child_path(), std::move(steps), {}, {}};
}

}  // namespace nerb::platform::test
