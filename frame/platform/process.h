// Child processes, pipes and temporary directories: the platform's side of the frame.
// Implemented in process_posix.cpp and process_win32.cpp; nothing above this header
// touches a platform API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace nerb::platform {

// An operating-system call failed; what() holds the platform's description of it.
class OsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct EnvVar {
  std::string name;
  std::string value;
  bool operator==(const EnvVar&) const = default;
};

// The suite's own environment, read once per call (never modified).
std::vector<EnvVar> current_environment();

// The environment a child gets: `base` with every override set (in order, replacing any
// variable of the same name) and every removal taken out. Names compare the platform's
// way: exactly on POSIX, case-insensitively on Windows.
std::vector<EnvVar> build_child_environment(const std::vector<EnvVar>& base,
                                            const std::vector<EnvVar>& overrides,
                                            const std::vector<std::string>& removals);

// One child to start: program, arguments after argv[0], environment changes.
struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<EnvVar> overrides;
  std::vector<std::string> removals;
};

// How a child ended. `code` is the exit code as a signed 32-bit value, or -1 when the
// platform reports none (POSIX: ended by a signal, then `signal` holds its number).
struct ExitStatus {
  std::int32_t code = -1;
  int signal = 0;
  bool success() const { return code == 0 && signal == 0; }
  // "exit code: 3" or "signal: 9 (SIGKILL)"; the platform's way of naming a status.
  std::string describe() const;
};

struct ProcessOutput {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Starts the child with all three standard streams piped, writes `stdin_bytes` (or
// nothing) and closes its input, drains both outputs at once, and waits for the exit.
// Throws OsError only when the child cannot be started or waited for.
ProcessOutput run_to_completion(const ProcessSpec& spec,
                                const std::optional<std::string>& stdin_bytes);

// The reading end of a child's output pipe.
class ReadPipe {
 public:
  struct Handle;
  explicit ReadPipe(std::unique_ptr<Handle> handle);
  ReadPipe(ReadPipe&&) noexcept;
  ReadPipe& operator=(ReadPipe&&) noexcept;
  ~ReadPipe();
  // Blocks for at least one byte; returns 0 at the end of the stream. Throws OsError.
  std::size_t read_some(std::span<char> buffer);

 private:
  std::unique_ptr<Handle> handle_;
};

// A child started directly and watched by its owner: standard input inherited, standard
// output and error piped. Destroying the handle closes the pipes and the process handle
// but neither stops nor waits for the child.
class Child {
 public:
  struct State;
  static Child spawn(const ProcessSpec& spec);  // throws OsError
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  std::optional<ReadPipe> take_stdout();
  std::optional<ReadPipe> take_stderr();
  // Never blocks: nullopt while the child runs. Throws OsError.
  std::optional<ExitStatus> try_wait();
  ExitStatus wait();  // throws OsError
  // Forcible stop of the child and what it started (exit code 1 on Windows); errors ignored.
  void terminate() noexcept;
  // Reads both pipes that are still held to their end at once, then waits. Throws OsError.
  ProcessOutput wait_with_output();

 private:
  explicit Child(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The processes started on behalf of one check. While a scope is bound to a thread, every
// child that thread starts joins it; `end_all` stops them (with whatever they started) and
// makes later starts fail, so a timed-out or interrupted check can be cut loose.
class ProcessScope {
 public:
  struct State;
  ProcessScope();
  ~ProcessScope();
  ProcessScope(const ProcessScope&) = delete;
  ProcessScope& operator=(const ProcessScope&) = delete;

  // Stops every child of the scope that still runs, and what they started, even where the
  // child itself has ended; later spawns in it fail.
  void end_all() noexcept;
  // The number of the scope's children still running (not counting what they started).
  std::size_t running_count() noexcept;

  // Binds the scope to the calling thread for its lifetime.
  class Binding {
   public:
    explicit Binding(ProcessScope& scope);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    ProcessScope* previous_;
  };
  static ProcessScope* current();
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// A new, empty, uniquely named directory in the system's temporary directory, readable
// only by its owner, removed recursively (never following links out of it) on destruction;
// removal errors are ignored.
class TempDir {
 public:
  static TempDir create(const std::string& prefix);  // throws OsError
  TempDir(TempDir&&) noexcept;
  TempDir& operator=(TempDir&&) noexcept;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Removes `dir` and everything in it without following links; errors are ignored.
void remove_tree(const std::filesystem::path& dir) noexcept;

// Process-wide preparation, once, before any pipe is made: opens descriptors 0-2 on the
// null device where they are closed and makes a broken pipe an error instead of a signal.
void prepare_process();

// Number of hardware threads, at least 1.
unsigned cpu_count();

// True when the process's standard output is a terminal.
bool stdout_is_terminal();

}  // namespace nerb::platform
