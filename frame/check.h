// A named check and the table that holds them all.
#pragma once

#include <source_location>
#include <span>
#include <string_view>
#include <vector>

namespace nerb::frame {

using CheckFn = void (*)();

enum class CheckKind { integration };

struct SourcePosition {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;
};

struct CheckEntry {
  std::string_view name;
  CheckFn run = nullptr;
  bool ignored = false;
  std::string_view ignore_reason;  // empty: none
  bool should_fail = false;
  CheckKind kind = CheckKind::integration;
  SourcePosition position;
  bool opt_in = false;  // runs only when the run asks for the strict profile
};

// An entry for `fn`, recording where the call stands in the source.
CheckEntry make_check(std::string_view name, CheckFn fn,
                      std::source_location where = std::source_location::current());

// Every entry, the 22 and the opt-in ones, in ascending byte-wise order of their names.
std::span<const CheckEntry> check_table();

// Each group of checks hands over its entries.
std::vector<CheckEntry> lifecycle_checks();
std::vector<CheckEntry> messaging_checks();
std::vector<CheckEntry> identity_checks();

}  // namespace nerb::frame
