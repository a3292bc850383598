/*
 * Turns a list of arguments into an Options value and builds the help text, both driven by one
 * constant table of option entries. Parsing walks the arguments from left to right, looks each
 * option up in the table, settles whether it has a value, and hands that value to the entry's
 * function, which converts it and stores it in the Options. The help is built by walking the same
 * table in order, so an entry added there is both parsed and documented. Faults in the arguments
 * are raised as UsageError, with user text passed through one helper first. Nothing is kept
 * between calls.
 */
#include "harness/options.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/path_text.h"
#include "report/transcript_text.h"

namespace nerb::harness {
namespace {

// Arguments arrive as UTF-8 on every platform.
using platform::utf8_path;

// Echoes a user-given value inside an error line, keeping the line one line.
std::string shown(std::string_view value) {
  return report::visible(value);
}

// A whole decimal number without sign or spaces, at most `max`.
std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t max) {
  // from_chars skips no leading blanks and takes no plus sign, and for an unsigned type no minus
  // either, so " 5", "+5" and "-5" fail at the first character. "12x" converts 12 but stops short
  // of the end, which the pointer comparison catches. A number too big for 64 bits is reported
  // through ec, and value then stays 0, so ec must be checked before value is used.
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
  // The cast loses nothing, since parse_count already refused whatever exceeds the range of
  // unsigned.
  return static_cast<unsigned>(*value);
}

unsigned parse_repeat(std::string_view text) {
  const auto value = parse_count(text, std::numeric_limits<unsigned>::max());
  if (!value || *value == 0) {
    throw UsageError("--repeat needs a positive number, got '" + shown(text) + "'");
  }
  return static_cast<unsigned>(*value);
}

// Zero is let through, as it stands for no bound. The largest accepted value, 2^40 MiB, is 2^60
// bytes, which still fits in 64 bits. The option's name is passed in only for the error line.
std::uint64_t parse_mebibytes(std::string_view option, std::string_view text) {
  // Bounded so that the count of bytes cannot overflow.
  const auto value = parse_count(text, std::uint64_t{1} << 40);
  if (!value) {
    throw UsageError(std::string(option) + " needs a whole number of MiB (0 for no bound), got '" +
                     shown(text) + "'");
  }
  return *value;
}

// Zero is let through, as it stands for no limit. The largest accepted value, 2^31 - 1 seconds, is
// about 2.1e18 nanoseconds, well under the 9.2e18 that a signed 64-bit count holds, which leaves
// room for adding the current time.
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
  // Without a slash, substr(0, npos) is the whole text, so part may well parse; it is the missing
  // count that then rejects the input. Only the first slash splits: "1/2/3" leaves "2/3" as the
  // count, which is no whole number.
  const auto part = parse_count(text.substr(0, slash), max);
  const auto count =
      slash == std::string_view::npos ? std::nullopt : parse_count(text.substr(slash + 1), max);
  // A count of 0 needs no test of its own: part is at least 1 by then, so it exceeds the count.
  if (!part || !count || *part == 0 || *part > *count) {
    throw UsageError("--partition needs K/N, part K of N with 1 <= K <= N (such as 2/3), got '" +
                     shown(text) + "'");
  }
  // The user counts parts from 1, but Partition is given the index from 0: "2/3" becomes {1, 3}.
  // The checks above keep the subtraction from wrapping.
  return Partition{static_cast<unsigned>(*part - 1), static_cast<unsigned>(*count)};
}

// Each value of an option that takes one of a few, with its name: the one place it is written.
template <typename Value>
struct Named {
  std::string_view name;
  Value value;
};

constexpr Named<ReportFormat> kFormats[] = {
    {"pretty", ReportFormat::pretty}, {"terse", ReportFormat::terse}, {"json", ReportFormat::json}};
constexpr Named<ColorMode> kColorModes[] = {
    {"auto", ColorMode::automatic}, {"always", ColorMode::always}, {"never", ColorMode::never}};

// "pretty, terse, json" with `last` ("or") before the last name when given, else ", ".
template <typename Value, std::size_t N>
std::string names_of(const Named<Value> (&values)[N], std::string_view last = ", ") {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    // With " or " as `last`, the three formats give "pretty, terse or json"; the separator is
    // chosen before each name but the first, so a single name would get none.
    if (i > 0) text += i + 1 == N ? last : std::string_view(", ");
    text += values[i].name;
  }
  return text;
}

template <typename Value, std::size_t N>
Value parse_named(std::string_view option, const Named<Value> (&values)[N], std::string_view text) {
  // The match is exact and case-sensitive: "JSON" is refused, and the error lists the accepted
  // names.
  for (const Named<Value>& named : values) {
    if (named.name == text) return named.value;
  }
  throw UsageError(std::string(option) + " needs one of " + names_of(values) + ", got '" +
                   shown(text) + "'");
}

enum class Takes { nothing, value };

// One row of the option table. The views point at string literals and the functions are lambdas
// without captures, so the whole table can be a compile-time constant.
struct OptionSpec {
  std::string_view name;
  std::string_view short_name;  // "-q"; empty: none
  std::string_view value_name;  // for the help; empty when it takes no value
  // Stores the option's effect, and may throw UsageError for a bad value. It gets an empty value
  // when the option takes none. It runs once per occurrence, in order, so a later one overwrites
  // an earlier one ("--quiet --format json" ends as json), while --skip adds to a list.
  void (*apply)(Options&, std::string_view value);
  // The help's lines for it; `values` names what it takes where the help says {}.
  std::string_view help;
  // A function, not a ready string, because the joined names are built at run time. Null leaves
  // the help as written.
  std::string (*values)() = nullptr;

  // Derived from value_name, so an option that takes a value must name it, or the parser would
  // refuse "--option=value" for it.
  Takes takes() const { return value_name.empty() ? Takes::nothing : Takes::value; }
};

// In the order the help lists them.
constexpr OptionSpec kOptions[] = {
    {"--exact", "", "", [](Options& o, std::string_view) { o.exact = true; },
     "FILTERs and --skip patterns must equal the whole name"},
    {"--skip", "", "PATTERN", [](Options& o, std::string_view v) { o.skips.emplace_back(v); },
     "leave out checks whose names contain PATTERN (repeatable)"},
    {"--strict", "", "", [](Options& o, std::string_view) { o.strict = true; },
     "add the strict profile: opt-in checks beyond the agreed\n"
     "ones, selected by FILTERs and --skip like the others"},
    {"--list", "", "", [](Options& o, std::string_view) { o.list = true; },
     "list the selected checks and run nothing"},
    {"--test-threads", "", "N",
     [](Options& o, std::string_view v) { o.test_threads = parse_threads(v); },
     "run at most N checks at a time; without it, as many as\n"
     "the hardware threads (at least 2), and a check that has\n"
     "waited 2 s on one run of the tool, or reached its slow\n"
     "note, lets the next one start beside it"},
    {"--repeat", "", "N", [](Options& o, std::string_view v) { o.repeat = parse_repeat(v); },
     "run the selection N times, each time in fresh sandbox\n"
     "homes, and report per check how many runs failed"},
    {"--partition", "", "K/N",
     [](Options& o, std::string_view v) { o.partition = parse_partition(v); },
     "run only part K of N of the selection, dealt out in\n"
     "table order (TEST_SHARD_INDEX and TEST_TOTAL_SHARDS too)"},
    {"--quiet", "-q", "", [](Options& o, std::string_view) { o.format = ReportFormat::terse; },
     "same as --format terse"},
    {"--format", "", "FORMAT",
     [](Options& o, std::string_view v) { o.format = parse_named("--format", kFormats, v); },
     "{} (one JSON object a line)", [] { return names_of(kFormats, " or "); }},
    {"--junit", "", "FILE", [](Options& o, std::string_view v) { o.junit_path = utf8_path(v); },
     "also write a JUnit XML report to FILE"},
    {"--color", "", "WHEN",
     [](Options& o, std::string_view v) { o.color = parse_named("--color", kColorModes, v); }, "{}",
     [] { return names_of(kColorModes, " or "); }},
    {"--timeout", "", "SECS",
     [](Options& o, std::string_view v) { o.timeout = parse_seconds("--timeout", v); },
     "fail a check that runs longer than SECS seconds\n(default 60; 0 for no limit)"},
    {"--slow-note", "", "SECS",
     [](Options& o, std::string_view v) { o.slow_note = parse_seconds("--slow-note", v); },
     "note a check still running after SECS seconds, with the\n"
     "command it is running (default 10; 0 for never)"},
    {"--output-limit", "", "MIB",
     [](Options& o, std::string_view v) {
       o.output_limit_mib = parse_mebibytes("--output-limit", v);
     },
     "keep at most MIB MiB of each output stream of one run of\n"
     "the tool; a run that writes more is ended and its check\n"
     "fails (default 96; 0 for no bound)"},
    {"--tool", "", "PATH", [](Options& o, std::string_view v) { o.tool_path = utf8_path(v); },
     "run the checks against the tool at PATH instead of the\none fixed at build time"},
    {"--show-output", "", "", [](Options& o, std::string_view) { o.show_output = true; },
     "show the transcript of passed checks too"},
    {"--keep-sandbox", "", "", [](Options& o, std::string_view) { o.keep_sandbox = true; },
     "keep the sandbox home of each failed check and print\nits path under the failure"},
    {"--allow-empty", "", "", [](Options& o, std::string_view) { o.allow_empty = true; },
     "let a selection of no check pass"},
    {"--fail-fast", "", "", [](Options& o, std::string_view) { o.fail_fast = true; },
     "start no further check once one has failed; the\n"
     "running ones finish, the rest count as not run"},
    {"--fail-on-leftovers", "", "",
     [](Options& o, std::string_view) { o.fail_on_leftovers = true; },
     "exit 1 when a check left processes running (they are ended either way)"},
    {"--version", "", "", [](Options& o, std::string_view) { o.version = true; },
     "print the suite's version"},
    {"--help", "-h", "", [](Options& o, std::string_view) { o.help = true; }, "print this help"},
};

// Where an option's help starts on its line, and how wide its name and value may be there.
constexpr std::size_t kHelpColumn = 26;
constexpr std::size_t kShortLead = 6;  // "  -q, " or six spaces

// The help's lines for one option.
std::string option_help(const OptionSpec& spec) {
  std::string line = spec.short_name.empty() ? std::string(kShortLead, ' ')
                                             : "  " + std::string(spec.short_name) + ", ";
  line += spec.name;
  if (!spec.value_name.empty()) {
    line += ' ';  // appended apart: " " + string trips a false -Wrestrict in g++ 12
    line += spec.value_name;
  }
  // Pads to the help column, but keeps at least two spaces. "--exact" ends at 13 and gets 13
  // spaces; "--fail-on-leftovers" ends at 25, so it gets two and its help starts one column late.
  // The comparison also keeps the unsigned subtraction from wrapping.
  line.append(line.size() + 2 > kHelpColumn ? 2 : kHelpColumn - line.size(), ' ');
  std::string help(spec.help);
  if (const std::size_t at = help.find("{}"); at != std::string::npos && spec.values) {
    help.replace(at, 2, spec.values());
  }
  std::size_t start = 0;
  // Copies each piece up to and including its newline, then indents the next one to the help
  // column. The last piece has no newline and is added after the loop.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    line += help.substr(start, end + 1 - start) + std::string(kHelpColumn, ' ');
  }
  return line + help.substr(start) + '\n';
}

// `name` must not be empty: it would equal the empty short_name of the first entry without a short
// form. The parser keeps to this, since what it passes has at least two characters.
const OptionSpec* find_option(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.name == name || spec.short_name == name) return &spec;
  }
  return nullptr;
}

}  // namespace

Options parse_options(std::span<const std::string> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      // Taken as they are, even when they begin with '-'; this uses up the remaining arguments.
      for (++i; i < args.size(); ++i) options.filters.push_back(args[i]);
      break;
    }
    // An empty argument and a lone "-" count as filters too.
    if (arg.size() < 2 || arg[0] != '-') {
      options.filters.emplace_back(arg);
      continue;
    }
    const std::size_t equals = arg.find('=');
    const bool long_form = arg.starts_with("--");
    // Only the long form is split, at the first '=': "--junit=a=b" gives the value "a=b". A short
    // option is looked up whole, so "-q=x" and "-qh" are unknown.
    const std::string_view name = long_form ? arg.substr(0, equals) : arg;
    const OptionSpec* spec = find_option(name);
    if (spec == nullptr) throw UsageError("unknown option '" + shown(name) + "'");

    std::string_view value;
    if (spec->takes() == Takes::nothing) {
      // Even "--exact=" with nothing after the sign is refused.
      if (long_form && equals != std::string_view::npos) {
        throw UsageError(std::string(name) + " takes no value");
      }
    } else if (long_form && equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Advancing i here consumes the value, so that the loop does not read it again as a filter.
      value = args[++i];
      if (value.starts_with("-")) {
        throw UsageError(std::string(name) + " needs a value, got the option '" + shown(value) +
                         "' (write " + std::string(name) +
                         "=VALUE for a value that begins with '-')");
      }
    }
    // Catches an option that came last with nothing after it, "--skip=", and an empty argument
    // given as the value.
    if (spec->takes() == Takes::value && value.empty()) {
      throw UsageError(std::string(name) + " needs a value");
    }
    spec->apply(options, value);
  }
  // Checked after the loop, so the order in which the two were given does not matter.
  if (options.repeat && options.list) throw UsageError("--repeat cannot be used with --list");
  return options;
}

std::string usage_text(std::string_view fixed_tool_path) {
  std::string text = R"(Usage: nerb-acceptance [OPTIONS] [FILTER...]

Runs the checks whose names contain any FILTER (all of them when none is given).

Options:
)";
  for (const OptionSpec& spec : kOptions) text += option_help(spec);
  text += R"(
Options that take a value may also be written --option=value (so written, the
value may begin with '-'); every argument after "--" is a FILTER. A test
runner's TESTBRIDGE_TEST_ONLY (Bazel's --test_filter) is one more FILTER that
every check run must match.

Exit status: 0 when every selected check passed, 1 when any failed, 2 when the
command line is wrong, 3 when the run ended because a check could not get threads
or processes, file descriptors or memory even with no other check running (a
limit of the machine or the user, not a fault of the tool), 4 when the selection
holds no check (see --allow-empty).
)";
  if (!fixed_tool_path.empty()) {
    text += "\nTool fixed at build time: ";
    text += fixed_tool_path;
    text += '\n';
  }
  return text;
}

}  // namespace nerb::harness
