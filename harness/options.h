// The harness's command line.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nerb::harness {

enum class ReportFormat { pretty, terse, json };
enum class ColorMode { automatic, always, never };

struct Options {
  std::vector<std::string> filters;  // positional; any may match
  std::vector<std::string> skips;
  bool exact = false;
  bool strict = false;  // also take the opt-in checks of the strict profile
  bool list = false;
  bool help = false;
  bool version = false;
  bool show_output = false;              // transcripts of passed checks too
  bool keep_sandbox = false;             // failed checks keep their temporary folders
  bool allow_empty = false;              // a selection of no check is not an error
  std::optional<unsigned> test_threads;  // unset: chosen from the machine
  std::optional<unsigned> repeat;        // unset: one run, reported check by check
  ReportFormat format = ReportFormat::pretty;
  ColorMode color = ColorMode::automatic;
  std::optional<std::filesystem::path> junit_path;
  std::chrono::seconds timeout{60};  // zero: no limit
  std::optional<std::filesystem::path> tool_path;
  std::chrono::seconds slow_note{10};  // zero: never

  bool operator==(const Options&) const = default;
};

// A command line the harness cannot run; what() is one line naming the fault,
// without the "error: " lead-in.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `args` excludes the program name. Options may be written "--opt value" or "--opt=value";
// a value that begins with "-" must be written the second way, so that an option never
// takes the next option for its value. Everything after "--" is a name filter. Throws
// UsageError.
Options parse_options(std::span<const std::string> args);

// The text printed for --help, naming the tool fixed at build time.
std::string usage_text(std::string_view fixed_tool_path = {});

}  // namespace nerb::harness
