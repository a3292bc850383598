// A named check as the harness runs it, and how a check fails.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "harness/source_here.h"
#include "report/failure_kind.h"

namespace nerb::harness {

// A check passes by returning and fails by throwing CheckFailure.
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
  bool opt_in = false;  // runs only when the run asks for the strict profile
  CheckKind kind = CheckKind::integration;
  SourcePosition position;  // where the check is defined
  // The family it belongs to, as reports group checks: "lifecycle", "messaging", "identity"
  // or "strict"; empty when the table gives none.
  std::string_view group{};
};

// An entry for `fn`, defined at `where`.
CheckEntry make_check(std::string_view name, CheckFn fn, SourceLocation where);

// How a check fails. The message is kept whole: captured text may hold NUL characters,
// which what() would cut.
class CheckFailure : public std::exception {
 public:
  explicit CheckFailure(std::string message,
                        report::FailureKind kind = report::FailureKind::assertion)
      : message_(std::move(message)), kind_(kind) {}
  // `lines_own`: every line break in `message` is the suite's, and nothing of the tool's in
  // it can break a line (report::CheckResult::message_lines_own).
  CheckFailure(std::string message, report::FailureKind kind, bool lines_own)
      : message_(std::move(message)), kind_(kind), lines_own_(lines_own) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  // Moves the message out, for the one who reports it.
  std::string take_message() noexcept { return std::move(message_); }
  report::FailureKind kind() const noexcept { return kind_; }
  bool lines_own() const noexcept { return lines_own_; }

 private:
  std::string message_;
  report::FailureKind kind_;
  bool lines_own_ = false;
};

}  // namespace nerb::harness
