// The per-platform primitives under process.cpp and temp_dir.cpp, each implemented once in
// a *_posix.cpp and once in a *_win32.cpp file. Internal to the platform layer: nothing
// above it includes this header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/process.h"

namespace nerb::platform::native {

// Throws OsError: "`what`: <the platform's description of `error`> (os error N)".
[[noreturn]] void throw_os(const std::string& what, long error);

// An owned operating-system handle: a file descriptor on POSIX, a HANDLE on Windows,
// carried as an integer so that this header needs no platform header.
class Handle {
 public:
  static constexpr std::intptr_t kNone = -1;
  Handle() = default;
  explicit Handle(std::intptr_t raw) : raw_(raw) {}
  Handle(Handle&& other) noexcept : raw_(std::exchange(other.raw_, kNone)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      raw_ = std::exchange(other.raw_, kNone);
    }
    return *this;
  }
  ~Handle() { reset(); }
  std::intptr_t get() const { return raw_; }
  bool valid() const { return raw_ != kNone; }
  void reset() noexcept;

 private:
  std::intptr_t raw_ = kNone;
};

struct Pipe {
  Handle read;
  Handle write;
};

// A pipe whose ends no child inherits unless a start hands one over as a standard stream.
Pipe make_pipe();

// The standard streams of a child to start; kNone for `in`: the suite's own standard input.
struct Stdio {
  std::intptr_t in = Handle::kNone;
  std::intptr_t out = Handle::kNone;
  std::intptr_t err = Handle::kNone;
};

// The platform's side of a scope: what finds every process the scope's children started,
// wherever they went. On Windows a job object that every child joins before it runs (and so
// does all it starts, with no way to break away). On POSIX, where each child leads its own
// group, the ids of the children and the variables each was given: a descendant that left
// the group is found below a child, or, once orphaned, among the suite's own children (the
// suite reaps orphans, see prepare_process) by carrying those variables.
struct ScopeHold;
struct ScopeHoldDeleter {
  void operator()(ScopeHold* hold) const noexcept;
};
using ScopeHoldPtr = std::unique_ptr<ScopeHold, ScopeHoldDeleter>;
// Null when the platform cannot make one; each child is then still ended by itself.
ScopeHoldPtr open_scope_hold();
// Ends everything in the hold and waits a short while for it to be gone.
void end_scope_hold(ScopeHold* hold) noexcept;
// How many processes of the hold still run, the children included; nullopt when the
// platform cannot tell.
std::optional<std::size_t> count_in_scope_hold(ScopeHold* hold) noexcept;
// Ends and collects the processes left to the suite (orphans of its children's descendants)
// that none of `holds` claims; how many of them still ran. Nothing on Windows, where every
// process the suite caused is in a job.
std::size_t end_unclaimed(std::span<ScopeHold* const> holds) noexcept;

// One started child. Freed when its last owner lets go: on POSIX it is reaped then if it
// has ended, which keeps its process group's id from being reused while anyone may still
// signal the group.
struct Process;

// Starts `spec`, which inherits the `stdio` handles and nothing else, joined to `hold` when
// it is not null. POSIX children lead a group of their own; `own_job` gives a Windows child a
// job of its own, so that kill_tree() ends what it started too. Throws OsError.
std::shared_ptr<Process> start(const ProcessSpec& spec, const Stdio& stdio, ScopeHold* hold,
                               bool own_job);

// Waits for the child's end (or only looks, without `block`) and leaves it unreaped.
std::optional<ExitStatus> wait(Process& process, bool block);
// Whether the child has ended; never blocks, never throws.
bool has_exited(Process& process) noexcept;
// Ends the child and what it started, even once the child itself has ended; errors ignored.
void kill_tree(Process& process) noexcept;

// Blocks for at least one byte; 0 at the end of the stream. Throws OsError.
std::size_t read_some(Handle& pipe, std::span<char> buffer);

// A signal that stays raised once raised (an eventfd on Linux, a manual-reset event on
// Windows): a drain given it stops when it is raised. Throws OsError.
Handle make_wake();
void raise_wake(const Handle& wake) noexcept;

// Writes `input_bytes` to `input` (then closes it) and reads `out` and `err` to their ends,
// all at once, so that no pipe can fill up and stall the child. `input` may be null and
// any handle invalid. When `wake` (may be null) is raised it stops reading and writing,
// whoever still holds the pipes, and throws. Throws OsError; the caller then ends the child.
void drain(Process& process, Handle* input, std::string_view input_bytes, Handle& out,
           ByteBuffer& out_bytes, Handle& err, ByteBuffer& err_bytes, const Handle* wake);

// What a drain throws when its wake was raised.
[[noreturn]] void throw_woken();
// What throw_woken() throws: a drain given up because its scope was ended.
struct Woken : OsError {
  using OsError::OsError;
};

}  // namespace nerb::platform::native
