// The harness's command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "harness/selection.h"

namespace nerb::harness {

enum class ReportFormat { pretty, terse, json };
enum class ColorMode { automatic, always, never };

// Room for the biggest output a correct tool writes in any check, many times over, while a
// tool that writes without end costs a bounded part of the machine's memory.
inline constexpr std::uint64_t kDefaultOutputLimitMib = 96;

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
  bool fail_on_leftovers = false;        // processes left running fail the run
  bool fail_fast = false;                // no check starts once one has failed
  std::optional<unsigned> test_threads;  // unset: chosen from the machine
  std::optional<unsigned> repeat;        // unset: one run, reported check by check
  std::optional<Partition> partition;    // --partition K/N, K from 1; unset: the whole selection
  ReportFormat format = ReportFormat::pretty;
  ColorMode color = ColorMode::automatic;
  std::optional<std::filesystem::path> junit_path;
  std::chrono::seconds timeout{60};  // zero: no limit
  std::optional<std::filesystem::path> tool_path;
  std::chrono::seconds slow_note{10};  // zero: never
  // The most kept of each output stream of one run of the tool, in MiB; zero: no bound.
  std::uint64_t output_limit_mib = kDefaultOutputLimitMib;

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
