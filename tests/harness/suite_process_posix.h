// The real suite binary run as a child of the test, against a fake tool written as a shell
// script, with a temporary folder of its own, so that the test can signal it and see what it
// leaves behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace nerb::harness::testing {

struct SuiteOutcome {
  bool finished = false;  // false: still running when the bound passed, and then killed
  int status = -1;        // the exit code, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

class SuiteProcess {
 public:
  // Starts the suite with `args`, the variable TMPDIR set to `temp_dir` (where it makes its
  // sandbox homes) and NERB_SESSION_ID taken out, standard input from the null device.
  SuiteProcess(const std::vector<std::string>& args, const std::filesystem::path& temp_dir);
  ~SuiteProcess();  // kills the suite if it still runs
  SuiteProcess(const SuiteProcess&) = delete;
  SuiteProcess& operator=(const SuiteProcess&) = delete;

  void send(int signal);
  // True while the suite has not exited; never blocks.
  bool running();
  // Waits for the suite to exit, at most `bound`; one still running then is killed.
  SuiteOutcome finish(std::chrono::seconds bound);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string out_;
  std::string err_;
  std::thread out_reader_;
  std::thread err_reader_;
};

// Writes "#!/bin/sh\n" + `body` as the executable "nerb" in `dir`; returns its path.
std::filesystem::path write_tool(const std::filesystem::path& dir, const std::string& body);

// The names of what `dir` holds.
std::vector<std::string> entries_of(const std::filesystem::path& dir);

// `text` with every `name` replaced by `value`.
std::string filled_in(std::string text, const std::string& name, const std::string& value);

}  // namespace nerb::harness::testing
