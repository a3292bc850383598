// How a command ends when it cannot do its work.
#pragma once

#include <stdexcept>
#include <string>

namespace nerb::tool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // operational: no perch, resolution, corrupt file
inline constexpr int kExitUsage = 2;    // bad command line or invalid operand

// Ends the command: what() goes to standard error as it is, then the tool exits with
// exit_code(). A message may span several lines (a tag line, then an explanation).
class ToolError : public std::runtime_error {
 public:
  ToolError(int exit_code, const std::string& message)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// The command line does not fit the command: the reason, then the command's synopsis on a
// line of its own that starts with "Usage:"; exit code 2.
class UsageError : public std::runtime_error {
 public:
  UsageError(const std::string& reason, std::string synopsis)
      : std::runtime_error(reason), synopsis_(std::move(synopsis)) {}
  const std::string& synopsis() const { return synopsis_; }

 private:
  std::string synopsis_;
};

// "NO_PERCH:ID": the command needs a perch that was never set up.
inline ToolError no_perch(const std::string& id) {
  return ToolError(kExitFailure, "NO_PERCH:" + id + "\nno perch '" + id +
                                     "' has been set up; run 'nerb setup " + id + "' first");
}

}  // namespace nerb::tool
