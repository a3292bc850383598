// Child processes and their pipes: what the layers above use to run a program. The logic is
// written once (process.cpp, process_scope.cpp, child.cpp) over the short per-platform
// primitives of spawn.h, pipes.h and scope_hold.h; nothing above this header touches a
// platform API.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/environment.h"
#include "platform/os_error.h"

namespace nerb::platform {

namespace native {
class Handle;
struct Wake;
}  // namespace native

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

// How a run came to its end: the child exited, or its output was still being read when its
// scope was ended or one of its outputs passed the scope's bound (the child was then ended).
enum class RunEnd { exited, stopped_by_scope, passed_output_bound };

struct ProcessOutput {
  RunEnd end = RunEnd::exited;
  // How the child exited; for a stopped run, unset (code -1).
  ExitStatus status;
  // What it wrote: all of it, or for a stopped run what it had written by then.
  ByteBuffer out;
  ByteBuffer err;
  // When the child exited, seen as it happened: before its output ended when something it
  // started held that open. Unset when the platform could not watch it; for a stopped run,
  // set only where the child itself had ended before the stop.
  std::optional<std::chrono::steady_clock::time_point> exited_at;
  // For a stopped run: why, in the words a launch failure gives, and how the child itself
  // had ended before that, if it had (something it started then still held the output open).
  std::string stop_reason;
  std::optional<ExitStatus> ended_before;

  bool stopped() const { return end != RunEnd::exited; }
};

// Who a process is, as far as the platform tells it apart from every other: its id, its
// process group (POSIX; 0 elsewhere) and, where the platform has one, a mark of its start
// that a later process given the same id cannot share (on Linux the clock tick it started
// at, which only grows from a process to what it starts).
struct ProcessIdentity {
  std::int64_t pid = 0;
  std::int64_t group = 0;
  std::optional<std::uint64_t> start_mark;

  // The same id, and the same start wherever both marks are known.
  bool same_process(const ProcessIdentity& other) const {
    return pid == other.pid &&
           (!start_mark || !other.start_mark || *start_mark == *other.start_mark);
  }
};

// A process of a scope still running, as far as the platform can tell of it.
struct RunningProcess {
  ProcessIdentity identity;
  std::string command_line;  // its arguments joined by spaces; empty when unknown
  // The program it runs (on Linux /proc/PID/exe), which its command line may not tell: a
  // process can rewrite its arguments. Empty when unknown.
  std::string executable;
  // Its parent, the parent's parent and so on, as long as they run, up to (and without) the
  // suite itself; empty where the platform cannot tell.
  std::vector<ProcessIdentity> ancestors;
};

// The processes started on behalf of one owner (a check). Every child started with a scope
// joins it; `end_all` stops them (with whatever they started) and makes later starts in the
// scope fail, so a timed-out or interrupted check can be cut loose.
class ProcessScope {
 public:
  ProcessScope();
  ~ProcessScope();
  ProcessScope(const ProcessScope&) = delete;
  ProcessScope& operator=(const ProcessScope&) = delete;

  // Stops every child of the scope that still runs, and what they started, even where the
  // child itself has ended or they left its group or session, and waits a short while for
  // them to be gone; later starts in it fail.
  void end_all() noexcept;
  // After end_all(): lets children start in the scope again, for another try of the same
  // work (one that ran short of what the machine gives). What was ended stays ended, and
  // the folders to remove stay to be removed.
  void reopen() noexcept;
  // The number of processes of the scope still running: its children and what they started
  // (where the platform cannot follow those, the children alone).
  std::size_t running_count() noexcept;
  // Those processes one by one, where the platform can list them; else none.
  std::vector<RunningProcess> running_processes() noexcept;
  // How many of those are stopped (SIGSTOP, a terminal's stop) and so cannot run on; 0
  // where the platform cannot tell.
  std::size_t stopped_count() noexcept;
  // Ctrl-Z for the scope's children and their groups, which the terminal's stop does not
  // reach: `stop` halts them, and a call without it lets them go on. Nothing on Windows.
  void hold_for_job_stop(bool stop) noexcept;
  // Whether process `pid` is of the scope: in one of its children's groups, below one of
  // them, or (Linux) an orphan that carries what one of them was given. An ended process is
  // told while it waits to be collected; false where the platform cannot tell.
  bool holds_process(std::int64_t pid) noexcept;
  // Lets go of the children that have ended and that nothing else holds any more (their
  // check is done with them), so that none stays a zombie; a child's process group is never
  // signalled again once it is empty. Returns whether nothing of the scope runs any more,
  // told without a look at every process on the system; false where it cannot be told so.
  bool collect_ended() noexcept;

  // The most kept of each output stream of one of the scope's runs (0: no bound, the
  // default). A run whose output passes it is ended: run_to_completion() returns it as
  // stopped, a background drain ends the child. Set it before the first run.
  void keep_at_most(std::size_t bytes_per_stream) noexcept { output_bound_ = bytes_per_stream; }
  std::size_t output_bound() const noexcept { return output_bound_; }

  // A folder that the scope's processes may write into: end_and_remove_trees() removes it,
  // again if its owner removed it already, unless keep_tree() took it back.
  void remove_after_end(std::filesystem::path dir);
  void keep_tree(const std::filesystem::path& dir) noexcept;
  // Ends everything (end_all), then removes the folders given to remove_after_end; returns
  // those that could not be removed.
  std::vector<std::filesystem::path> end_and_remove_trees() noexcept;
  // The removal alone, for a caller that has ended the scope already.
  std::vector<std::filesystem::path> remove_trees() noexcept;

  // What the scope holds, known to the platform layer alone (scope_state.h).
  struct State;
  State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
  std::size_t output_bound_ = 0;
};

// Processes found running that no scope could claim, and how many of them outlived every
// attempt to end them.
struct UnclaimedProcesses {
  std::size_t found = 0;
  std::size_t still_running = 0;
};

// Ends and collects the processes that the checks' children left behind when they cannot be
// told apart as belonging to one of `scopes` (a descendant that left its group, lost its
// parent and changed its environment), and everything they started.
UnclaimedProcesses end_unclaimed_processes(std::span<ProcessScope* const> scopes) noexcept;

// Starts the child with all three standard streams piped, writes `stdin_bytes` (or
// nothing) and closes its input, drains both outputs at once, and waits for the exit. The
// child joins `scope` unless it is null, and its outputs are kept within the scope's bound.
// A scope ended while it runs or an output past the bound ends the child, and the run is
// returned as stopped (ProcessOutput::end); OsError is thrown only when the child cannot be
// started, read or waited for.
// `started`, unless empty, is told who the child is as soon as it has started.
ProcessOutput run_to_completion(const ProcessSpec& spec,
                                const std::optional<std::string>& stdin_bytes, ProcessScope* scope,
                                const std::function<void(const ProcessIdentity&)>& started = {});

// What a background drain read of a child's outputs, once both came to their end, and when.
struct DrainedOutput {
  ByteBuffer out;
  ByteBuffer err;
  std::chrono::steady_clock::time_point ended_at{};
};

// The reading end of a child's output pipe, and the wake of the child's scope (none without
// a scope): once the scope is ended, a read stops waiting, whoever still holds the pipe.
class ReadPipe {
 public:
  explicit ReadPipe(native::Handle handle, std::shared_ptr<const native::Wake> wake = nullptr);
  ReadPipe(ReadPipe&&) noexcept;
  ReadPipe& operator=(ReadPipe&&) noexcept;
  ~ReadPipe();
  // Blocks for at least one byte; returns 0 at the end of the stream. Throws OsError, also
  // once the scope is ended ("the check was stopped while ...").
  std::size_t read_some(std::span<char> buffer);

 private:
  std::unique_ptr<native::Handle> handle_;
  std::shared_ptr<const native::Wake> wake_;
};

// Takes one of a child's outputs as it comes, on the thread that drains it
// (Child::drain_in_background), instead of keeping it whole: no bound applies, the feed keeps
// what it keeps.
class OutputFeed {
 public:
  virtual ~OutputFeed() = default;
  // The next bytes of the stream, in order.
  virtual void take(std::string_view bytes) noexcept = 0;
  // Called once, last: the stream came to its end, or its reading stopped (the scope was
  // ended, a read failed).
  virtual void end() noexcept = 0;
};

// A child started directly and watched by its owner: standard input inherited (on POSIX the
// null device instead when it is a terminal, which the child's own process group could not
// read without being stopped), standard output and error piped. Destroying the handle closes the
// pipes and the process handle but neither stops nor waits for the child.
class Child {
 public:
  struct State;
  // The child joins `scope` unless it is null. Throws OsError.
  static Child spawn(const ProcessSpec& spec, ProcessScope* scope);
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
  // Starts reading the child's standard error (and, with `with_stdout`, its standard
  // output) as it comes, on a thread of its own, keeping what the scope's bound keeps, so
  // that the child never blocks on a full pipe however long its owner leaves it alone. The
  // bytes are handed out by wait_with_output(); a stream drained so cannot be taken any
  // more. The reading ends at the end of the streams, when the child's scope is ended, or
  // when an output passes the bound (the child is then ended). The same thread watches the
  // child's exit where the platform gives it as a handle, and ends once both are seen.
  // Throws OsError (ResourceShortage when no thread can be made).
  void drain_in_background(bool with_stdout);
  // The same for standard error, with standard output handed to `stdout_feed` as it comes,
  // by the same thread. Throws OsError.
  void drain_in_background(std::shared_ptr<OutputFeed> stdout_feed);
  // A copy of what the background drain read, waiting `within` at most for it to reach the
  // end of the streams; nullopt when it has not by then or there is no background drain.
  std::optional<DrainedOutput> drained(std::chrono::milliseconds within) const;
  // When the background drain saw both streams end, if it has: for a child that has exited
  // and started nothing that holds them, when it exited.
  std::optional<std::chrono::steady_clock::time_point> drain_ended_at() const;
  // Who the child is (its id, group and start), for naming what it leaves behind.
  ProcessIdentity identity() const;
  // When the child exited, seen as it happened, once it has; nullopt while it runs or when
  // the platform could not watch it. Without a background drain to watch it, a child watched
  // by its exit handle is seen when its owner waits for it or asks this.
  std::optional<std::chrono::steady_clock::time_point> exited_at() const;
  // Reads both pipes that are still held (or lets the background drain finish) to their end
  // at once, then waits. A run its scope's end or the output bound stopped is returned as
  // stopped (ProcessOutput::end); throws OsError when it cannot be read or waited for.
  ProcessOutput wait_with_output();

 private:
  explicit Child(std::unique_ptr<State> state);
  // Marks `output` as stopped by the scope's end, with how the child had ended by itself
  // before that, if it had.
  void stopped_by_scope(const OsError& woken, ProcessOutput& output);
  // Waits for a child that was ended, unless it was waited for already; errors ignored.
  void reap_quietly() noexcept;
  void start_drain(bool with_stdout, std::shared_ptr<OutputFeed> stdout_feed);
  std::unique_ptr<State> state_;
};

// Process-wide preparation, once, before any pipe is made: opens descriptors 0-2 on the
// null device where they are closed and makes a broken pipe an error instead of a signal.
// On Linux the process also becomes the reaper of its orphaned descendants, so that a
// scope can still find and end them, and collects each as it ends: call it before any
// thread starts (SIGCHLD is blocked in the calling thread for every thread after it).
void prepare_process();

}  // namespace nerb::platform
