// Temporary directories and their removal on Windows.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first.
#include <aclapi.h>
#include <winioctl.h>

#include <cstring>
#include <fstream>

#include "platform/temp_dir.h"

namespace nerb::platform {
namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement. No handle of
// this process is left on the file to get in the way of its removal. The parent folder must exist
// already, and a failed open goes unreported.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(TempDir, IsANewEmptyDirectoryInTheTemporaryFolderRemovedWithItsContents) {
  // Declared outside the inner scope because the path must outlive `first`, whose destructor does
  // the removal checked at the end.
  std::filesystem::path first_path;
  {
    const TempDir first = TempDir::create("nerb-test-");
    const TempDir second = TempDir::create("nerb-test-");
    first_path = first.path();
    EXPECT_NE(first.path(), second.path());
    // Appending an empty component leaves both sides with one trailing separator, so the
    // comparison does not depend on whether the temporary folder is reported with one.
    EXPECT_EQ(first.path().parent_path() / "", std::filesystem::temp_directory_path() / "");
    // With a start position of 0, `rfind` can match at the beginning only, which makes this a
    // prefix test.
    EXPECT_EQ(first.path().filename().string().rfind("nerb-test-", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(first.path()));
    std::filesystem::create_directories(first.path() / "a" / "b");
    write_file(first.path() / "a" / "b" / "file", "x");
    // Windows refuses a plain delete of a file marked read-only, so the removal has to cope with
    // the attribute set next or the folder would remain.
    write_file(first.path() / "read-only", "x");
    ::SetFileAttributesW((first.path() / "read-only").c_str(), FILE_ATTRIBUTE_READONLY);
  }
  EXPECT_FALSE(std::filesystem::exists(first_path));
}

// Wine's ntdll exports `wine_get_version`, which the ntdll of Windows lacks, so finding the export
// tells the two apart.
bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(TempDir, OnlyTheCurrentUserHasAccess) {
  if (running_under_wine()) GTEST_SKIP() << "wine gives every folder its own default entries";
  const TempDir dir = TempDir::create("nerb-test-");
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // `dacl` points into the block returned as `descriptor`. That block is therefore freed once,
  // after the last entry has been looked at.
  ASSERT_EQ(::GetNamedSecurityInfoW(dir.path().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  // Holds a TOKEN_USER followed by the SID it points to. A SID takes 68 bytes at most, so with the
  // 16-byte structure of a 64-bit build 84 bytes would do.
  std::vector<unsigned char> user(256);
  DWORD size = 0;
  ASSERT_TRUE(
      ::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
  ::CloseHandle(token);
  // The SID lies inside `user`, so the buffer must stay alive and unresized while `me` is in use.
  const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  // A null DACL grants everyone full access, the opposite of an empty one, which grants nobody
  // any.
  ASSERT_NE(dacl, nullptr);
  EXPECT_GT(dacl->AceCount, 0);
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    // The type is checked before the cast below, because the place of the SID depends on it. In an
    // access-allowed entry the SID is stored inline, beginning at `SidStart`.
    ASSERT_EQ(ace->AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_TRUE(::EqualSid(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, me))
        << "an entry for someone else";
  }
  ::LocalFree(descriptor);
}

// A file another process holds open without sharing deletion stays; the rest goes, and the
// removal neither throws nor stops at it.
TEST(RemoveTree, IgnoresWhatCannotBeRemoved) {
  const TempDir dir = TempDir::create("nerb-test-");
  const auto root = dir.path() / "tree";
  std::filesystem::create_directories(root / "sub");
  write_file(root / "sub" / "gone", "x");
  write_file(root / "held", "x");
  // Without FILE_SHARE_DELETE, Windows refuses to delete the file while this handle is open, even
  // from the same process.
  const HANDLE held = ::CreateFileW((root / "held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  remove_tree(root);
  EXPECT_FALSE(std::filesystem::exists(root / "sub"));
  EXPECT_TRUE(std::filesystem::exists(root / "held"));
  ::CloseHandle(held);
  // With the handle closed, a second call finishes what the first one left, so a partly removed
  // tree is valid input.
  remove_tree(root);
  EXPECT_FALSE(std::filesystem::exists(root));
}

// Makes `link` a junction to `target`; false where the file system cannot hold one.
bool make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Opening a directory needs FILE_FLAG_BACKUP_SEMANTICS. FILE_FLAG_OPEN_REPARSE_POINT addresses
  // the directory itself rather than anything it leads to.
  const HANDLE handle =
      ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The substitute name is the one the system resolves and needs the NT prefix; the print name is
  // for display.
  const std::wstring substitute = L"\\??\\" + target.wstring();
  const std::wstring print = target.wstring();
  // The mount-point form of REPARSE_DATA_BUFFER, which the SDK headers keep to the DDK.
  struct Header {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
  };
  const std::size_t path_bytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(Header) + path_bytes);
  Header header{};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  // Counts the bytes after tag, data_length and reserved: four WORDs, 8 bytes, plus both paths.
  // For the target `C:\t` the substitute has 8 characters and the print name 4, so path_bytes is
  // (8 + 1 + 4 + 1) * 2 = 28, data_length 36 and the buffer 44.
  header.data_length = static_cast<WORD>(8 + path_bytes);
  // Lengths leave out the terminators, while the print offset steps over the first one: for
  // `C:\t`, length 16, offset 18, print length 8.
  header.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  header.print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
  header.print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, substitute.c_str(),
              (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + sizeof header + header.print_offset, print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL ok =
      ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  ::CloseHandle(handle);
  return ok != 0;
}

TEST(RemoveTree, DoesNotFollowJunctionsOutOfTheTree) {
  const TempDir outside = TempDir::create("nerb-outside-");
  write_file(outside.path() / "keep.txt", "keep");
  const TempDir dir = TempDir::create("nerb-test-");
  const auto root = dir.path() / "tree";
  std::filesystem::create_directory(root);
  if (!make_junction(root / "junction", outside.path())) {
    GTEST_SKIP() << "cannot make junctions here";
  }
  // Shows that the link works before the removal; a dead junction would let the test pass without
  // putting anything at risk.
  ASSERT_TRUE(std::filesystem::exists(root / "junction" / "keep.txt"))
      << "the junction does not lead to its target";
  remove_tree(root);
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(std::filesystem::exists(outside.path() / "keep.txt"));
}

}  // namespace
}  // namespace nerb::platform
