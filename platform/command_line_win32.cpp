#include "platform/command_line_win32.h"

#include <algorithm>
#include <utility>

#include "platform/utf16_win32.h"
#include "platform/win32_api.h"

namespace nerb::platform::win32 {
namespace {

// The C runtime's rules: backslashes are literal except before a double quote, where each
// pair stands for one backslash and an odd one escapes the quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += c;
    backslashes = 0;
  }
  // The closing quote must not be escaped by backslashes that end the argument.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& args) {
  // argv[0] is read up to the next quote with no escapes, and a path holds no quote.
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& arg : args) {
    line += L' ';
    append_argument(line, arg);
  }
  return line;
}

std::wstring environment_block(const std::vector<EnvVar>& vars) {
  std::vector<std::pair<std::wstring, std::wstring>> wide;
  wide.reserve(vars.size());
  for (const EnvVar& var : vars) wide.emplace_back(to_wide(var.name), to_wide(var.value));
  std::stable_sort(wide.begin(), wide.end(), [](const auto& a, const auto& b) {
    return ::CompareStringOrdinal(a.first.data(), static_cast<int>(a.first.size()), b.first.data(),
                                  static_cast<int>(b.first.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& [name, value] : wide) {
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  // An empty block still needs its two terminating zeros.
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace nerb::platform::win32
