/*
 * Turns the argument list into a call of one command handler. dispatch answers requests for help,
 * finds the command in kCommands, lets parse_operands sort the remaining words by that row's
 * rules, and passes the result to the row's handler, whose return value becomes the exit code. The
 * help and usage texts come from the same table, so they follow it when a row changes. Errors
 * travel as exceptions up to run_command_line, which prints them and chooses the exit code.
 */
#include "tool/cli.h"

#include <array>
#include <exception>
#include <string_view>

#include "tool/commands.h"
#include "tool/errors.h"
#include "tool/output.h"

namespace nerb::tool {
namespace {

// One row of the command table: what the parser accepts, what help prints and which function runs.
struct CommandSpec {
  std::string_view name;  // "live commune" for sub-commands
  std::string_view synopsis;
  std::string_view summary;
  // The limits count operands alone; flags, the command name and a "--" separator are left out.
  std::size_t min_operands;
  std::size_t max_operands;
  // A command with more than two flags needs a larger array here.
  std::array<std::string_view, 2> flags;  // empty entries unused
  Handler handler;
};

// These two stand in for a row's synopsis in errors raised before any row has been found.
constexpr std::string_view kGeneralSynopsis = "nerb <command> [operands]";
constexpr std::string_view kLiveSynopsis = "nerb live commune|psyche-download|signoff [operands]";

// Help lists the rows in this order. The array size must equal the number of rows: too many do not
// compile, while too few leave a blank row with an empty name and a null handler. stop has a
// minimum of 0 because --all takes the place of the ID, so a bare "nerb stop" passes the parser
// and is left to run_stop.
constexpr std::array<CommandSpec, 13> kCommands = {{
    {"setup", "nerb setup ID", "register perch ID and mark it ready", 1, 1, {}, run_setup},
    {"stop",
     "nerb stop ID | nerb stop --all",
     "take a perch (or all) offline",
     0,
     1,
     {"--all"},
     run_stop},
    {"list",
     "nerb list [--all]",
     "show online perches (--all: offline ones too)",
     0,
     0,
     {"--all"},
     run_list},
    {"deliver",
     "nerb deliver TARGET [FROM]",
     "send standard input to TARGET",
     1,
     2,
     {},
     run_deliver},
    {"send",
     "nerb send TARGET [FROM] [--deferred]",
     "send standard input to TARGET; --deferred: without waking its receiver",
     1,
     2,
     {"--deferred"},
     run_send},
    {"reply",
     "nerb reply TARGET [MY_ID]",
     "answer TARGET, which sent you a message",
     1,
     2,
     {},
     run_reply},
    {"poll",
     "nerb poll ID [--setup] [--once]",
     "receive messages for ID on standard output (--once: one batch)",
     1,
     1,
     {"--setup", "--once"},
     run_poll},
    {"session-resume",
     "nerb session-resume",
     "name the normal perches and their sessions",
     0,
     0,
     {},
     run_session_resume},
    {"cleanup-session",
     "nerb cleanup-session",
     "remove the perches of NERB_SESSION_ID",
     0,
     0,
     {},
     run_cleanup_session},
    {"reboot",
     "nerb reboot [ID]",
     "refresh your perch's record and ready marker",
     0,
     1,
     {},
     run_reboot},
    {"live commune",
     "nerb live commune [SELF_ID]",
     "post standard input to every other online perch",
     0,
     1,
     {},
     run_live_commune},
    {"live psyche-download",
     "nerb live psyche-download [SELF_ID]",
     "show your perch's record and pending messages",
     0,
     1,
     {},
     run_live_psyche_download},
    {"live signoff",
     "nerb live signoff [true|false] [SELF_ID]",
     "leave the live-agent registry (true: also stop the perch)",
     0,
     2,
     {},
     run_live_signoff},
}};

// Needs the exact name, with no abbreviations. The result points into the constant table and stays
// valid for the whole run; nullptr means that there is no such command.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : kCommands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

bool accepts_flag(const CommandSpec& spec, std::string_view flag) {
  for (std::string_view known : spec.flags) {
    // Unused places in the flags array are empty strings and must never count as a match.
    if (!known.empty() && known == flag) return true;
  }
  return false;
}

std::string help_text() {
  std::string text = "nerb: messages between agent perches.\n\nCommands:\n";
  for (const CommandSpec& spec : kCommands) {
    std::string line = "  " + std::string(spec.synopsis);
    // Lines the summaries up at column 48. "  nerb setup ID" has 15 characters and is padded to
    // 48; a synopsis of more than 44 characters would push its summary right but keep two spaces
    // before it.
    line.resize(std::max<std::size_t>(line.size() + 2, 48), ' ');
    text += line + std::string(spec.summary) + "\n";
  }
  text +=
      "\nMessage bodies are read from standard input. Perches live in $QOR_HOME/nerbery "
      "(default ~/.qor/nerbery).\nExit codes: 0 success, 1 failure, 2 bad command line.\n";
  return text;
}

std::string command_help(const CommandSpec& spec) {
  return std::string(spec.synopsis) + "\n  " + std::string(spec.summary) + "\n";
}

// Splits the words after the command into operands and flags; "--" ends the flags.
Invocation parse_operands(const CommandSpec& spec, const std::vector<std::string>& words,
                          std::size_t first) {
  Invocation invocation;
  // Filled in first because the errors thrown below carry it as their usage line.
  invocation.synopsis = std::string(spec.synopsis);
  bool flags_ended = false;
  for (std::size_t i = first; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Only the first "--" is dropped; a later one is an operand. The words "bird", "--",
    // "--deferred" after send give two operands and no flag.
    if (!flags_ended && word == "--") {
      flags_ended = true;
    } else if (!flags_ended && word.starts_with("--")) {
      if (!accepts_flag(spec, word)) {
        throw UsageError("'" + std::string(spec.name) + "' has no option '" + word + "'",
                         invocation.synopsis);
      }
      invocation.flags.insert(word);
    } else {
      // A word with a single dash, such as "-x", also ends up here.
      invocation.operands.push_back(word);
    }
  }
  // The counts are checked after the loop because flags may stand between operands. An unknown
  // option is therefore reported ahead of a wrong number of operands.
  if (invocation.operands.size() < spec.min_operands) {
    throw UsageError("'" + std::string(spec.name) + "' needs more operands", invocation.synopsis);
  }
  if (invocation.operands.size() > spec.max_operands) {
    throw UsageError("too many operands for '" + std::string(spec.name) + "'", invocation.synopsis);
  }
  return invocation;
}

// Stops at "--", so a "--help" after it stays an operand.
bool asks_for_help(const std::vector<std::string>& words, std::size_t first) {
  for (std::size_t i = first; i < words.size() && words[i] != "--"; ++i) {
    if (words[i] == "--help") return true;
  }
  return false;
}

int dispatch(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command given", std::string(kGeneralSynopsis));
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    print(help_text());
    return kExitSuccess;
  }
  // A sub-command is joined to "live" to match its table name. For "live", "signoff", "true" the
  // name becomes "live signoff" and first becomes 2, so "true" is the first operand.
  std::string name = args[0];
  std::size_t first = 1;
  if (name == "live") {
    // This check also makes args[1] valid for the rest of the function whenever args[0] is "live",
    // including in the error for an unknown sub-command.
    if (args.size() < 2) throw UsageError("'live' needs a sub-command", std::string(kLiveSynopsis));
    if (args[1] == "--help") {
      for (const CommandSpec& spec : kCommands) {
        if (spec.name.starts_with("live ")) print(command_help(spec));
      }
      return kExitSuccess;
    }
    name += " " + args[1];
    first = 2;
  }
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) {
    const bool live = args[0] == "live";
    throw UsageError((live ? "unknown sub-command '" + args[1] + "' of 'live'"
                           : "unknown command '" + args[0] + "'"),
                     std::string(live ? kLiveSynopsis : kGeneralSynopsis));
  }
  // Comes before parse_operands so that "nerb send --help" prints help instead of complaining
  // about the missing target.
  if (asks_for_help(args, first)) {
    print(command_help(*spec));
    return kExitSuccess;
  }
  const Invocation invocation = parse_operands(*spec, args, first);
  // Built last, so help and command-line errors are dealt with before the process environment is
  // read.
  Context context(Environment::from_process());
  return spec->handler(invocation, context);
}

}  // namespace

// The catch clauses are tried in order, and std::exception must stay last because it would also
// take every type derived from it. A UsageError thrown by a handler gets the same usage lines as
// one from the parser.
int run_command_line(const std::vector<std::string>& args) {
  try {
    return dispatch(args);
  } catch (const UsageError& error) {
    say(std::string("nerb: ") + error.what());
    say("Usage: " + error.synopsis());
    say("Run 'nerb --help' to see every command.");
    return kExitUsage;
  } catch (const ToolError& error) {
    // Printed without the "nerb: " prefix, so the message appears exactly as it was thrown.
    say(error.what());
    return error.exit_code();
  } catch (const std::exception& error) {
    say(std::string("nerb: ") + error.what());
    return kExitFailure;
  }
}

}  // namespace nerb::tool
