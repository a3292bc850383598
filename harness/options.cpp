#include "harness/options.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "harness/hex_digit.h"
#include "platform/path_text.h"

namespace nerb::harness {
namespace {

// Arguments arrive as UTF-8 on every platform.
using platform::utf8_path;

// Echoes a user-given value inside an error line, keeping the line one line.
std::string shown(std::string_view value) {
  std::string out;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += hex_digit(byte >> 4);
      out += hex_digit(byte);
    } else {
      out += c;
    }
  }
  return out;
}

// A whole decimal number without sign or spaces, at most `max`.
std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
  return value;
}

unsigned parse_threads(std::string_view text) {
  const auto value = parse_count(text, std::numeric_limits<unsigned>::max());
  if (!value || *value == 0) {
    throw UsageError("--test-threads needs a positive number, got '" + shown(text) + "'");
  }
  return static_cast<unsigned>(*value);
}

unsigned parse_repeat(std::string_view text) {
  const auto value = parse_count(text, std::numeric_limits<unsigned>::max());
  if (!value || *value == 0) {
    throw UsageError("--repeat needs a positive number, got '" + shown(text) + "'");
  }
  return static_cast<unsigned>(*value);
}

std::uint64_t parse_mebibytes(std::string_view option, std::string_view text) {
  // Bounded so that the count of bytes cannot overflow.
  const auto value = parse_count(text, std::uint64_t{1} << 40);
  if (!value) {
    throw UsageError(std::string(option) + " needs a whole number of MiB (0 for no bound), got '" + shown(text) +
                     "'");
  }
  return *value;
}

std::chrono::seconds parse_seconds(std::string_view option, std::string_view text) {
  // Bounded so that a deadline on the monotonic clock cannot overflow.
  const auto value = parse_count(text, std::numeric_limits<std::int32_t>::max());
  if (!value) {
    throw UsageError(std::string(option) + " needs a whole number of seconds (0 for none), got '" +
                     shown(text) + "'");
  }
  return std::chrono::seconds(static_cast<std::int64_t>(*value));
}

// "K/N", part K (from 1) of N, as a sharding test runner counts them.
Partition parse_partition(std::string_view text) {
  const std::size_t slash = text.find('/');
  const auto max = std::numeric_limits<unsigned>::max();
  const auto part = parse_count(text.substr(0, slash), max);
  const auto count =
      slash == std::string_view::npos ? std::nullopt : parse_count(text.substr(slash + 1), max);
  if (!part || !count || *part == 0 || *part > *count) {
    throw UsageError("--partition needs K/N, part K of N with 1 <= K <= N (such as 2/3), got '" +
                     shown(text) + "'");
  }
  return Partition{static_cast<unsigned>(*part - 1), static_cast<unsigned>(*count)};
}

ReportFormat parse_format(std::string_view text) {
  if (text == "pretty") return ReportFormat::pretty;
  if (text == "terse") return ReportFormat::terse;
  if (text == "json") return ReportFormat::json;
  throw UsageError("--format needs one of pretty, terse, json, got '" + shown(text) + "'");
}

ColorMode parse_color(std::string_view text) {
  if (text == "auto") return ColorMode::automatic;
  if (text == "always") return ColorMode::always;
  if (text == "never") return ColorMode::never;
  throw UsageError("--color needs one of auto, always, never, got '" + shown(text) + "'");
}

enum class Takes { nothing, value };

struct OptionSpec {
  std::string_view name;
  Takes takes;
  void (*apply)(Options&, std::string_view value);
};

constexpr OptionSpec kOptions[] = {
    {"--exact", Takes::nothing, [](Options& o, std::string_view) { o.exact = true; }},
    {"--strict", Takes::nothing, [](Options& o, std::string_view) { o.strict = true; }},
    {"--list", Takes::nothing, [](Options& o, std::string_view) { o.list = true; }},
    {"--help", Takes::nothing, [](Options& o, std::string_view) { o.help = true; }},
    {"-h", Takes::nothing, [](Options& o, std::string_view) { o.help = true; }},
    {"--quiet", Takes::nothing,
     [](Options& o, std::string_view) { o.format = ReportFormat::terse; }},
    {"-q", Takes::nothing, [](Options& o, std::string_view) { o.format = ReportFormat::terse; }},
    {"--skip", Takes::value, [](Options& o, std::string_view v) { o.skips.emplace_back(v); }},
    {"--test-threads", Takes::value,
     [](Options& o, std::string_view v) { o.test_threads = parse_threads(v); }},
    {"--repeat", Takes::value, [](Options& o, std::string_view v) { o.repeat = parse_repeat(v); }},
    {"--partition", Takes::value,
     [](Options& o, std::string_view v) { o.partition = parse_partition(v); }},
    {"--format", Takes::value, [](Options& o, std::string_view v) { o.format = parse_format(v); }},
    {"--color", Takes::value, [](Options& o, std::string_view v) { o.color = parse_color(v); }},
    {"--junit", Takes::value, [](Options& o, std::string_view v) { o.junit_path = utf8_path(v); }},
    {"--timeout", Takes::value,
     [](Options& o, std::string_view v) { o.timeout = parse_seconds("--timeout", v); }},
    {"--slow-note", Takes::value,
     [](Options& o, std::string_view v) { o.slow_note = parse_seconds("--slow-note", v); }},
    {"--output-limit", Takes::value,
     [](Options& o, std::string_view v) {
       o.output_limit_mib = parse_mebibytes("--output-limit", v);
     }},
    {"--version", Takes::nothing, [](Options& o, std::string_view) { o.version = true; }},
    {"--show-output", Takes::nothing, [](Options& o, std::string_view) { o.show_output = true; }},
    {"--keep-sandbox", Takes::nothing, [](Options& o, std::string_view) { o.keep_sandbox = true; }},
    {"--allow-empty", Takes::nothing, [](Options& o, std::string_view) { o.allow_empty = true; }},
    {"--tool", Takes::value, [](Options& o, std::string_view v) { o.tool_path = utf8_path(v); }},
};

const OptionSpec* find_option(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace

Options parse_options(std::span<const std::string> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      for (++i; i < args.size(); ++i) options.filters.push_back(args[i]);
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      options.filters.emplace_back(arg);
      continue;
    }
    const std::size_t equals = arg.find('=');
    const bool long_form = arg.starts_with("--");
    const std::string_view name = long_form ? arg.substr(0, equals) : arg;
    const OptionSpec* spec = find_option(name);
    if (spec == nullptr) throw UsageError("unknown option '" + shown(name) + "'");

    std::string_view value;
    if (spec->takes == Takes::nothing) {
      if (long_form && equals != std::string_view::npos) {
        throw UsageError(std::string(name) + " takes no value");
      }
    } else if (long_form && equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
      if (value.starts_with("-")) {
        throw UsageError(std::string(name) + " needs a value, got the option '" + shown(value) +
                         "' (write " + std::string(name) +
                         "=VALUE for a value that begins with '-')");
      }
    }
    if (spec->takes == Takes::value && value.empty()) {
      throw UsageError(std::string(name) + " needs a value");
    }
    spec->apply(options, value);
  }
  if (options.repeat && options.list) throw UsageError("--repeat cannot be used with --list");
  return options;
}

std::string usage_text(std::string_view fixed_tool_path) {
  std::string text = R"(Usage: nerb-acceptance [OPTIONS] [FILTER...]

Runs the checks whose names contain any FILTER (all of them when none is given).

Options:
      --exact             FILTERs and --skip patterns must equal the whole name
      --skip PATTERN      leave out checks whose names contain PATTERN (repeatable)
      --strict            add the strict profile: opt-in checks beyond the agreed
                          ones, selected by FILTERs and --skip like the others
      --list              list the selected checks and run nothing
      --test-threads N    run at most N checks at a time (default: the number of
                          hardware threads, at least 2)
      --repeat N          run the selection N times, each time in fresh sandbox
                          homes, and report per check how many runs failed
      --partition K/N     run only part K of N of the selection, dealt out in
                          table order (TEST_SHARD_INDEX and TEST_TOTAL_SHARDS too)
  -q, --quiet             same as --format terse
      --format FORMAT     pretty, terse or json (one JSON object a line)
      --junit FILE        also write a JUnit XML report to FILE
      --color WHEN        auto, always or never
      --timeout SECS      fail a check that runs longer than SECS seconds
                          (default 60; 0 for no limit)
      --slow-note SECS    note a check still running after SECS seconds, with the
                          command it is running (default 10; 0 for never)
      --output-limit MIB  keep at most MIB MiB of each output stream of one run of
                          the tool; a run that writes more is ended and its check
                          fails (default 96; 0 for no bound)
      --tool PATH         run the checks against the tool at PATH instead of the
                          one fixed at build time
      --show-output       show the transcript of passed checks too
      --keep-sandbox      keep the sandbox home of each failed check and print
                          its path under the failure
      --allow-empty       let a selection of no check pass
      --version           print the suite's version
  -h, --help              print this help

Options that take a value may also be written --option=value (so written, the
value may begin with '-'); every argument after "--" is a FILTER.

Exit status: 0 when every selected check passed, 1 when any failed, 2 when the
command line is wrong, 4 when the selection holds no check (see --allow-empty).
)";
  if (!fixed_tool_path.empty()) {
    text += "\nTool fixed at build time: ";
    text += fixed_tool_path;
    text += '\n';
  }
  return text;
}

}  // namespace nerb::harness
