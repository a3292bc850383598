/*
 * Reads the arguments, the host name and the state of standard output through Windows calls,
 * handing text out as UTF-8. A missing standard handle or a failed query gives false or an empty
 * name instead of an exception.
 */
#include "platform/win32_api.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/host.h"
#include "platform/utf16_win32.h"

namespace nerb::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Not expected; the narrow arguments are better than none.
    if (argc <= 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(win32::to_utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

namespace {

// The file's volume and index, which tell it apart whatever the path; false when unknown.
bool identity_of(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  // Consoles and pipes have no file index to compare, so only disk handles go on to the query.
  return file != INVALID_HANDLE_VALUE && file != nullptr && ::GetFileType(file) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file, &info) != 0;
}

}  // namespace

bool is_stdout_file(const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION out{};
  if (!identity_of(::GetStdHandle(STD_OUTPUT_HANDLE), out)) return false;
  // Access 0 asks for neither reading nor writing, and sharing everything keeps this open from
  // clashing with the one behind standard output. OPEN_EXISTING never creates the path.
  const HANDLE named =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = identity_of(named, info);
  if (named != INVALID_HANDLE_VALUE) ::CloseHandle(named);
  return known && info.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
         info.nFileIndexHigh == out.nFileIndexHigh && info.nFileIndexLow == out.nFileIndexLow;
}

bool stdout_is_terminal() {
  DWORD mode = 0;
  // Succeeds only on a console handle, so output redirected to a file or pipe gives false.
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool prepare_color_output() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string host_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return {};
  // `size` went in counting the terminator and comes back without it, which is the length the view
  // needs.
  return win32::to_utf8(std::wstring_view(name, size));
}

void release_free_memory() noexcept {
  // The process heap gives back what it frees by itself.
}

}  // namespace nerb::platform
