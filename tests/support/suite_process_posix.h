// The suite binary run as a child of a test or a benchmark, the one way both start it: with
// the caller's environment changed as asked, standard input from the null device, default
// signal dispositions, and both outputs kept.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"

namespace nerb::test {

// The suite and the reference tool that this build makes.
std::filesystem::path suite_path();
std::filesystem::path reference_tool_path();

struct SuiteLaunch {
  std::vector<std::string> args;
  std::vector<platform::EnvVar> overrides;  // on top of the caller's own environment
  // NERB_SESSION_ID is always taken out unless an override sets it, so that a run inside an
  // agent session behaves like one outside it.
  std::vector<std::string> removals;
  // Another program started the same way and measured alike (a benchmark's floor); empty:
  // the suite.
  std::filesystem::path program = {};
  // Whether the outputs are kept; otherwise they go to the null device and cost nothing.
  bool keep_output = true;
  // Standard input from a pseudo-terminal that becomes the suite's controlling terminal,
  // the suite leading its session and the terminal's foreground group, as when a user runs
  // it at an interactive shell; otherwise the null device.
  bool terminal_input = false;
  // Standard output on that terminal too (with terminal_input): what the suite draws there
  // is kept as `out`.
  bool terminal_output = false;
  // A process group of the suite's own, as a shell with job control gives a job, so that
  // Ctrl-Z can stop it wherever the test runs; or a session of its own without a terminal,
  // as a `setsid` step of a CI script gives, where its group is orphaned. Otherwise (and with
  // terminal_input, which makes a session) the caller's.
  bool own_group = false;
  bool own_session = false;
  // Standard output into a pipe that nobody reads until finish(): once it is full, every
  // write of the suite's there blocks.
  bool output_unread = false;
};

struct SuiteOutcome {
  bool finished = false;  // false: still running when the bound passed, and then killed
  int status = -1;        // the exit code, or 128 + the signal that ended it
  std::string out;
  std::string err;
  std::chrono::nanoseconds wall{0};
  long peak_rss_kib = 0;  // the suite's own peak resident memory
};

class SuiteProcess {
 public:
  explicit SuiteProcess(const SuiteLaunch& launch);
  ~SuiteProcess();  // kills the suite if it still runs
  SuiteProcess(const SuiteProcess&) = delete;
  SuiteProcess& operator=(const SuiteProcess&) = delete;

  void send(int signal);
  // The suite's process id, for looking at it while it runs.
  pid_t pid() const { return pid_; }
  // True while the suite has not exited; never blocks.
  bool running();
  // With output_unread: how many bytes wait in the pipe.
  std::size_t unread_output_bytes() const;
  // Waits for the suite to exit, at most `bound`; one still running then is killed.
  SuiteOutcome finish(std::chrono::seconds bound);

 private:
  // Reaps the suite, which has ended, and keeps its status and resource use.
  void reap();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  long peak_rss_kib_ = 0;
  std::chrono::steady_clock::time_point started_;
  // Set by the waiter, which sees the end without reaping, so the id stays the suite's.
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
  std::chrono::steady_clock::time_point ended_at_;
  std::thread waiter_;
  int terminal_ = -1;    // the pseudo-terminal's controlling side, with terminal_input
  int unread_out_ = -1;  // the output pipe's reading end, with output_unread, until finish()
  std::string out_;
  std::string err_;
  std::thread out_reader_;
  std::thread err_reader_;
};

// Runs the suite to its end, within `bound`.
SuiteOutcome run_suite(const SuiteLaunch& launch,
                       std::chrono::seconds bound = std::chrono::seconds(600));

// Writes `script` whole as the executable "nerb" in `dir`; returns its path.
std::filesystem::path write_tool(const std::filesystem::path& dir, const std::string& script);

// A fake tool written as the executable "nerb" in a folder of its own under the temporary
// directory; the folder goes with it.
class ScriptTool {
 public:
  explicit ScriptTool(const std::string& script);
  ~ScriptTool();
  ScriptTool(const ScriptTool&) = delete;
  ScriptTool& operator=(const ScriptTool&) = delete;

  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// The whole content of the file at `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The names of what `dir` holds.
std::vector<std::string> entries_of(const std::filesystem::path& dir);

// `text` with every `name` replaced by `value`.
std::string filled_in(std::string text, const std::string& name, const std::string& value);

}  // namespace nerb::test
