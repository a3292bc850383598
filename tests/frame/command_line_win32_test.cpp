// Arguments and environments as CreateProcessW receives them.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first.
#include <shellapi.h>

#include "frame/platform/command_line_win32.h"
#include "frame/platform/process.h"
#include "tests/frame/win_child_launch_win32.h"

namespace nerb::platform {
namespace {

// Arguments whose quoting is easy to get wrong, as UTF-8.
const std::vector<std::string> kAwkwardArguments = {
    "",
    "plain",
    " ",
    "two words",
    "\"",
    "\"\"",
    "say \"hi\"",
    "\\",
    "ends with backslash\\",
    "no space but backslash\\",
    "two trailing\\\\",
    "\\\"",
    "a\\\\\"b",
    "C:\\Program Files\\nerb\\",
    "\\\\server\\share",
    "tab\there",
    "\t",
    "new\nline",
    "trailing space ",
    "%PATH% ^&|<>()",
    "--body=\"x y\" \\\"",
    "\xc3\xbc\xc3\xb1\xc3\xaf \xe2\x82\xac",  // üñï €
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",   // 日本語
    "\xf0\x9f\x98\x80 emoji",                 // outside the BMP: a surrogate pair
};

// The parse that the tool itself makes of its command line.
TEST(CommandLine, CommandLineToArgvWGivesBackEveryArgument) {
  const std::wstring program = L"C:\\Program Files\\nerb tools\\nerb.exe";
  std::vector<std::wstring> args;
  for (const std::string& arg : kAwkwardArguments) args.push_back(win32::to_wide(arg));
  // Under the parser's rules a backslash escapes only in front of a quote. An argument that ends
  // in one and is wrapped in quotes, such as C:\Program Files\nerb\, therefore needs that last
  // backslash doubled, or the closing quote would become part of the argument.
  const std::wstring line = win32::command_line(program, args);
  int count = 0;
  LPWSTR* parsed = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  // Copied out first, because the array and its strings are one block that LocalFree releases.
  std::vector<std::wstring> got(parsed, parsed + count);
  ::LocalFree(parsed);
  // The program comes back as the first entry, so argument i is found at i + 1 below.
  ASSERT_EQ(got.size(), args.size() + 1);
  EXPECT_EQ(got[0], program);
  for (std::size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(win32::to_utf8(got[i + 1]), kAwkwardArguments[i]) << "argument " << i;
  }
}

// The C runtime's parse, in a real child started through the runner.
TEST(CommandLine, AChildReceivesExactlyTheArgumentsAdded) {
  // The first word tells the child to print the arguments that follow it; it does not appear in
  // the output itself.
  std::vector<std::string> steps{"argv"};
  steps.insert(steps.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  const ProcessOutput output = run_to_completion(test::win_child(steps), std::nullopt);
  ASSERT_EQ(output.status.code, 0) << output.err;
  std::vector<std::string> got;
  // Each argument ends with a NUL, the one character an argument cannot hold, so empty ones and
  // line feeds survive. Output starting "\0plain\0" gives "" from position 0, then "plain" from 1
  // to 6, and goes on at 7.
  for (std::size_t start = 0; start < output.out.size();) {
    const std::size_t end = output.out.find('\0', start);
    ASSERT_NE(end, std::string::npos) << "unterminated argument in " << output.out;
    got.push_back(output.out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(got, kAwkwardArguments);
}

TEST(EnvironmentBlock, IsSortedByNameWithoutRegardToCase) {
  // The names tell the possible orders apart. Folding to upper case puts '_' (0x5F) after 'P'
  // (0x50), so _x comes last; folding to lower case would put it before the letters. '=' (0x3D)
  // sorts ahead of both, and "A" precedes "a2" as its prefix.
  const std::wstring block = win32::environment_block({{"b", "1"},
                                                       {"_x", "2"},
                                                       {"A", "3"},
                                                       {"=C:", "C:\\work"},
                                                       {"a2", "\xe2\x82\xac"},
                                                       {"Path", "C:\\bin"}});
  std::wstring expected;
  for (const wchar_t* entry :
       {L"=C:=C:\\work", L"A=3", L"a2=\u20ac", L"b=1", L"Path=C:\\bin", L"_x=2"}) {
    expected += entry;
    expected += L'\0';
  }
  // Each entry has its own zero; this extra one ends the block.
  expected += L'\0';
  EXPECT_EQ(block, expected);
}

TEST(EnvironmentBlock, AnEmptyBlockStillEndsWithTwoZeros) {
  // Built by count, since a literal would be cut off at its first zero.
  EXPECT_EQ(win32::environment_block({}), std::wstring(2, L'\0'));
}

}  // namespace
}  // namespace nerb::platform
