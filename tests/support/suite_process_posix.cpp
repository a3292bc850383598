/*
 * Starts a program with posix_spawn, collects what it writes and measures its run time and peak
 * memory. The constructor sets up pipes or a pseudo-terminal, spawns, then starts threads: readers
 * that drain the outputs into strings, and a waiter that notes the exit under a mutex. finish()
 * waits for that note up to its bound, kills a late child, reaps it, joins the readers and moves
 * the results out. The destructor kills and reaps a child that finish() did not. The remaining
 * helpers write throwaway tool scripts, read files back and fill in templates.
 */
#include "tests/support/suite_process_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/environment.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Takes over `fd` and closes it. EINTR is retried; any other error ends the stream as end of file
// does, keeping what was read.
void read_to_end(int fd, std::string& sink) {
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      sink.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
}

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::system_error(error, std::system_category(), what);
}

}  // namespace

fs::path suite_path() {
  return fs::path(NERB_SUITE_PATH);
}

fs::path reference_tool_path() {
  return fs::path(NERB_REFERENCE_TOOL_PATH);
}

SuiteProcess::SuiteProcess(const SuiteLaunch& launch) {
  int out[2];
  int err[2];
  // Close-on-exec keeps these ends out of other programs started meanwhile; the dup2 copies on 1
  // and 2 lose the flag. A write end left open anywhere would keep a reader from seeing the end.
  if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe", errno);
  if (::pipe2(err, O_CLOEXEC) != 0) fail("pipe", errno);

  std::vector<std::string> argv_text{launch.program.empty() ? suite_path().string()
                                                            : launch.program.string()};
  argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  std::vector<std::string> removals = launch.removals;
  if (std::none_of(launch.overrides.begin(), launch.overrides.end(),
                   [](const platform::EnvVar& var) { return var.name == "NERB_SESSION_ID"; })) {
    removals.emplace_back("NERB_SESSION_ID");
  }
  for (const platform::EnvVar& var : platform::build_child_environment(
           platform::current_environment(), launch.overrides, removals)) {
    env_text.push_back(var.name + "=" + var.value);
  }
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string terminal_name;
  if (launch.terminal_input) {
    terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) {
      fail("could not open a pseudo-terminal", errno);
    }
    terminal_name = ::ptsname(terminal_);
    // Opened by the leader of a new session without O_NOCTTY: its controlling terminal,
    // with the leader's group in the foreground.
    posix_spawn_file_actions_addopen(&actions, 0, terminal_name.c_str(), O_RDWR, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (launch.terminal_input && launch.terminal_output) {
    // File actions run in the order added, so 0 is already the terminal here. Errors still go to
    // their pipe.
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  } else if (launch.keep_output) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Whatever the test's own signal state, the suite starts with the defaults, as from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the defaults have to be asked for.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1}) sigaddset(&defaults, signal);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (launch.terminal_input || launch.own_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (launch.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  started_ = Clock::now();
  // Searches no PATH, so argv[0] must be a usable path; the error comes back as the result, not
  // through errno.
  const int error = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  ::close(err[1]);
  if (error != 0) {
    ::close(out[0]);
    ::close(err[0]);
    fail("could not start the suite", error);
  }
  if (terminal_ >= 0 && launch.terminal_output) {
    // The terminal's output instead of the pipe's; its read fails with EIO, which ends it,
    // once the suite and everything that held the terminal have closed it.
    ::close(out[0]);
    // A duplicate, because read_to_end closes what it is given while terminal_ stays open until
    // the destructor.
    out[0] = ::fcntl(terminal_, F_DUPFD_CLOEXEC, 0);
    if (out[0] < 0) fail("could not duplicate the pseudo-terminal", errno);
  }
  if (launch.output_unread) {
    unread_out_ = out[0];
  } else {
    out_reader_ = std::thread(read_to_end, out[0], std::ref(out_));
  }
  err_reader_ = std::thread(read_to_end, err[0], std::ref(err_));
  waiter_ = std::thread([this] {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
      ended_at_ = Clock::now();
    }
    ended_changed_.notify_all();
  });
}

SuiteProcess::~SuiteProcess() {
  // The kill comes first, since reap() blocks until the child has ended.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    reap();
  }
  if (unread_out_ >= 0) ::close(unread_out_);
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  if (terminal_ >= 0) ::close(terminal_);
}

void SuiteProcess::reap() {
  // The waiter must be done before wait4 collects the child, or its waitid could find none.
  waiter_.join();
  rusage usage{};
  while (::wait4(pid_, &status_, 0, &usage) < 0 && errno == EINTR) {
  }
  peak_rss_kib_ = usage.ru_maxrss;
  reaped_ = true;
}

void SuiteProcess::send(int signal) {
  // Once reaped, the id may belong to another process.
  if (!reaped_) ::kill(pid_, signal);
}

std::size_t SuiteProcess::unread_output_bytes() const {
  int bytes = 0;
  if (unread_out_ < 0 || ::ioctl(unread_out_, FIONREAD, &bytes) != 0) return 0;
  return static_cast<std::size_t>(bytes);
}

bool SuiteProcess::running() {
  const std::lock_guard lock(mutex_);
  return !ended_;
}

// Works once per object: it joins the threads and moves the texts out. The bound covers only the
// wait for the exit; the readers end when every holder of the write ends, descendants included,
// has closed them.
SuiteOutcome SuiteProcess::finish(std::chrono::seconds bound) {
  SuiteOutcome outcome;
  {
    std::unique_lock lock(mutex_);
    outcome.finished = ended_changed_.wait_for(lock, bound, [this] { return ended_; });
  }
  if (!outcome.finished) ::kill(pid_, SIGKILL);
  reap();
  if (unread_out_ >= 0) {
    // The reader now owns the descriptor; the -1 left behind keeps the destructor from closing it
    // a second time.
    out_reader_ = std::thread(read_to_end, std::exchange(unread_out_, -1), std::ref(out_));
  }
  // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
  outcome.status = WIFEXITED(status_) ? WEXITSTATUS(status_)
                                      : 128 + (WIFSIGNALED(status_) ? WTERMSIG(status_) : 0);
  out_reader_.join();
  err_reader_.join();
  outcome.out = std::move(out_);
  outcome.err = std::move(err_);
  outcome.wall = ended_at_ - started_;
  outcome.peak_rss_kib = peak_rss_kib_;
  return outcome;
}

SuiteOutcome run_suite(const SuiteLaunch& launch, std::chrono::seconds bound) {
  SuiteProcess suite(launch);
  return suite.finish(bound);
}

fs::path write_tool(const fs::path& dir, const std::string& script) {
  const fs::path tool = dir / "nerb";
  {
    // The block closes the stream before the tool can be run; Linux refuses to execute a file
    // still open for writing.
    std::ofstream file(tool, std::ios::binary | std::ios::trunc);
    file << script;
    if (!file) throw std::runtime_error("cannot write the fake tool " + tool.string());
  }
  fs::permissions(tool, fs::perms::owner_all);
  return tool;
}

ScriptTool::ScriptTool(const std::string& script) {
  std::string pattern = (fs::temp_directory_path() / "nerb-script-tool-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
    std::string what = "cannot make a folder for a fake tool under ";
    what += fs::temp_directory_path().string();
    throw std::runtime_error(what);
  }
  dir_ = pattern;
  try {
    path_ = write_tool(dir_, script);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the folder is removed here; the error
    // code keeps a failed removal from replacing the first exception.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    throw;
  }
}

ScriptTool::~ScriptTool() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The order is whatever the directory iterator gives; a folder that cannot be opened throws.
std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The search resumes behind each inserted value, so a value containing the name is not expanded
// again: "{A}{A}" with "{A}" as "x{A}" gives "x{A}x{A}". `name` must not be empty, as it would
// match at every position and the loop would not end.
std::string filled_in(std::string text, const std::string& name, const std::string& value) {
  for (std::size_t at = text.find(name); at != std::string::npos;
       at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

}  // namespace nerb::test
