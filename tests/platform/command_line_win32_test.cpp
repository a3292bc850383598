// Arguments and environments as CreateProcessW receives them.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first.
#include <shellapi.h>

#include "platform/command_line_win32.h"
#include "platform/process.h"
#include "platform/utf16_win32.h"
#include "tests/support/awkward_arguments.h"

namespace nerb::platform {
namespace {

using test::kAwkwardArguments;

// The parse that the tool itself makes of its command line.
TEST(CommandLine, CommandLineToArgvWGivesBackEveryArgument) {
  // The spaces matter: unless the path is quoted, the parse splits it into several arguments.
  const std::wstring program = L"C:\\Program Files\\nerb tools\\nerb.exe";
  std::vector<std::wstring> args;
  for (const std::string& arg : kAwkwardArguments) args.push_back(win32::to_wide(arg));
  const std::wstring line = win32::command_line(program, args);
  int count = 0;
  LPWSTR* parsed = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  // Copied before LocalFree, because the array and its strings share the one block that is freed.
  std::vector<std::wstring> got(parsed, parsed + count);
  ::LocalFree(parsed);
  // The program comes first in the parse, hence the extra one here and the i + 1 below. Stopping
  // on a mismatch keeps that index in range.
  ASSERT_EQ(got.size(), args.size() + 1);
  EXPECT_EQ(got[0], program);
  for (std::size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(win32::to_utf8(got[i + 1]), kAwkwardArguments[i]) << "argument " << i;
  }
}

TEST(EnvironmentBlock, IsSortedByNameWithoutRegardToCase) {
  // The expected order shows that names compare as upper case: '_' (0x5F) comes after 'Z' (0x5A)
  // but before 'a' (0x61), so comparing in lower case would put _x ahead of A. '=' (0x3D) sorts
  // before the letters, which puts =C: first.
  const std::wstring block = win32::environment_block({{"b", "1"},
                                                       {"_x", "2"},
                                                       {"A", "3"},
                                                       {"=C:", "C:\\work"},
                                                       {"a2", "\xe2\x82\xac"},
                                                       {"Path", "C:\\bin"}});
  std::wstring expected;
  for (const wchar_t* entry :
       {L"=C:=C:\\work", L"A=3", L"a2=\u20ac", L"b=1", L"Path=C:\\bin", L"_x=2"}) {
    // Appending a C string stops at its terminator, so the zero that ends each entry is added
    // separately.
    expected += entry;
    expected += L'\0';
  }
  expected += L'\0';
  EXPECT_EQ(block, expected);
}

TEST(EnvironmentBlock, AnEmptyBlockStillEndsWithTwoZeros) {
  // Built by count, since a wide literal converted to a string would stop at its first zero.
  EXPECT_EQ(win32::environment_block({}), std::wstring(2, L'\0'));
}

}  // namespace
}  // namespace nerb::platform
