// The transcript of a check as text, what a program wrote in the one escaped form of
// tool_text.h, and the command lines as a user would type them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "report/tool_text.h"
#include "report/transcript.h"

namespace nerb::report {

// One argument as a POSIX shell needs it: unchanged when it holds only safe characters,
// else in single quotes, or in $'...' with escapes when it holds control characters or
// invalid bytes.
std::string shell_quoted(std::string_view arg);
// The arguments quoted and joined by spaces.
std::string command_line(const std::vector<std::string>& argv);

struct TranscriptLayout {
  std::string indent = "  ";
  // Streams and inputs longer than this many bytes show their head and tail with the count of
  // bytes left out; 0: always whole.
  std::size_t cut_above = 4096;
  // The check's start: each run then shows when it started and ended from there.
  std::optional<std::chrono::steady_clock::time_point> origin{};
  // The failure message shown above the transcript. A stream of at least
  // kLongStreamBytes that the message ends with, whole, is not written a second time.
  std::string_view failure_message{};
};

inline constexpr std::size_t kLongStreamBytes = 256;

// Writes the runs and the notes of a transcript, one block a run:
//   [1] $ /path/tool setup one
//       environment: HOME=/tmp/x USERPROFILE=/tmp/x; removed: SESSION
//       stdin: empty
//       exit code: 0 after 0.01s
//       stdout: empty
//       stderr (9 bytes):
//         | READY:one\n
void write_transcript_text(std::ostream& out, const std::vector<ProgramRun>& runs,
                           const std::vector<std::string>& notes, const TranscriptLayout& layout);

// "started at +0.12s, ended at +0.62s into the check", counted from `origin`.
std::string run_timeline_text(const ProgramRun& run, std::chrono::steady_clock::time_point origin);

// How a run ended, in one line: "exit code: 0", "launch error: ...", "still running".
std::string run_end_text(const ProgramRun& run);

}  // namespace nerb::report
