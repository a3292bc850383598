// Windows temporary directories: an owner-only access list, and a removal that never
// enters a junction or a directory link.
#include "platform/win32_api.h"
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#include "platform/handle.h"
#include "platform/temp_dir.h"
#include "platform/throw_os.h"
#include "platform/utf16_win32.h"

namespace nerb::platform {
namespace {

using win32::to_utf8;
using win32::to_wide;

// A descriptor that gives the current user, and nobody else, full access to the directory and
// everything created in it. Null when it cannot be made; the directory then gets the
// defaults of the temporary folder, which is the user's own.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    const native::Handle owned_token(reinterpret_cast<std::intptr_t>(token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) return;
    wchar_t* sid_text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid,
                                  &sid_text)) {
      return;
    }
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")";
    ::LocalFree(sid_text);
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr);
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  ~OwnerOnlySecurity() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  SECURITY_ATTRIBUTES* attributes() {
    if (descriptor_ == nullptr) return nullptr;
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE};
    return &attributes_;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

std::wstring random_suffix(std::mt19937_64& random) {
  static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 2);
  std::wstring suffix;
  for (int i = 0; i < 10; ++i) suffix += kAlphabet[pick(random)];
  return suffix;
}

std::mt19937_64 seeded_random() {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  std::random_device device;
  std::seed_seq seed{device(), device(), static_cast<unsigned>(counter.LowPart),
                     static_cast<unsigned>(::GetCurrentProcessId()),
                     static_cast<unsigned>(::GetCurrentThreadId())};
  return std::mt19937_64(seed);
}

// The form of `path` that escapes the length limit of plain paths, for absolute drive paths.
std::wstring long_form(const std::filesystem::path& path) {
  std::wstring text = path.wstring();
  std::replace(text.begin(), text.end(), L'/', L'\\');
  if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\') return L"\\\\?\\" + text;
  return text;
}

void remove_entry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A junction or a directory link is removed as itself; what it points to is never entered.
  if (directory && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        remove_entry(path + L"\\" + found.cFileName, found.dwFileAttributes);
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
  }
  if (directory) {
    ::RemoveDirectoryW(path.c_str());
  } else {
    ::DeleteFileW(path.c_str());
  }
}

// A test runner's own folder for the test (Bazel's TEST_TMPDIR), which comes before the
// system's: the runner removes it after the test. Empty when not set.
std::wstring runner_temp_folder() {
  const DWORD needed = ::GetEnvironmentVariableW(L"TEST_TMPDIR", nullptr, 0);
  if (needed <= 1) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"TEST_TMPDIR", value.data(), needed);
  if (length == 0 || length >= needed) return {};
  value.resize(length);
  return value;
}

}  // namespace

TempDir TempDir::create(const std::string& prefix) {
  std::wstring given = runner_temp_folder();
  if (given.empty()) {
    std::array<wchar_t, MAX_PATH + 2> base{};
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(base.size()), base.data());
    if (length == 0 || length >= base.size()) {
      native::throw_os("no temporary directory",
                       length == 0 ? static_cast<long>(::GetLastError()) : ERROR_BUFFER_OVERFLOW);
    }
    given.assign(base.data(), length);
  }
  // TMP may be relative; what is made here is handed on as an absolute path.
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::absolute(std::filesystem::path(given), error);
  if (error) throw OsError("no temporary directory: " + error.message());
  OwnerOnlySecurity security;
  std::mt19937_64 random = seeded_random();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = folder / (to_wide(prefix) + random_suffix(random));
    if (::CreateDirectoryW(path.c_str(), security.attributes())) return TempDir(std::move(path));
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      native::throw_os("could not create " + to_utf8(path.wstring()), static_cast<long>(error));
    }
  }
  throw OsError("could not find a free name for a temporary directory in " +
                to_utf8(folder.wstring()));
}

bool remove_tree(const std::filesystem::path& dir) noexcept {
  try {
    const std::wstring path = long_form(dir);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) remove_entry(path, attributes);
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  } catch (...) {
    return false;  // out of memory for a path: the tree stays
  }
}

}  // namespace nerb::platform
