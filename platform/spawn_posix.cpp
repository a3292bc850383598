// Children started with posix_spawn, each leading a process group of its own.
#include "platform/spawn_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/child_descriptors_posix.h"
#include "platform/scope_hold.h"
#include "platform/spawn_gate.h"
#include "platform/throw_os.h"

namespace nerb::platform::native {
namespace {

// Reaps a child that has ended; one still running is left to the collector of orphans where
// there is one, and otherwise stays unreaped until the suite ends.
void release(Process* process) noexcept {
  if (process->pid <= 0) {  // never started
    delete process;
    return;
  }
  {
    const auto ownership = lock_child_ownership();
    int status = 0;
    while (::waitpid(process->pid, &status, WNOHANG) < 0 && errno == EINTR) {
    }
    disown_child(process->pid);
  }
  delete process;
}

// NUL-terminated copies of `texts` and the pointer array execve() takes.
struct CStrings {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  void seal() {
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
  }
};

// Owns the file actions and attributes of one posix_spawn call.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Which of the standard descriptors the actions set; the others are the suite's own.
std::array<bool, 3> hand_over_streams(SpawnSetup& setup, const Stdio& stdio) {
  const std::array<std::intptr_t, 3> sources{stdio.in, stdio.out, stdio.err};
  std::array<bool, 3> given{};
  for (int target = 0; target < 3; ++target) {
    if (sources[target] != Handle::kNone) {
      posix_spawn_file_actions_adddup2(&setup.actions, static_cast<int>(sources[target]), target);
      given[target] = true;
    }
  }
  // A child left the suite's own standard input shares it, but leads a group of its own (so
  // that it can be ended with all it starts), and a group that is not the terminal's
  // foreground one is stopped (SIGTTIN) when it reads the terminal. Making it the foreground
  // group would take the terminal, and Ctrl-C with it, from the user. Nobody types to a
  // check's child, so where the suite's input is a terminal the child reads the null device
  // instead: it sees the end of its input at once, as from a closed terminal.
  if (stdio.in == Handle::kNone && ::isatty(STDIN_FILENO) == 1) {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    given[STDIN_FILENO] = true;
  }
  return given;
}

// The suite ignores SIGPIPE and may block signals on its threads, and its own parent may
// have left any signal ignored; the child starts with every signal at its default and none
// blocked, keeps only its standard descriptors, and leads a group of its own so that it can
// be ended with all it starts.
void start_clean(SpawnSetup& setup, const std::array<bool, 3>& given) {
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);  // never anything but the default
  sigdelset(&defaults, SIGSTOP);
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &empty_mask);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP;
  keep_only_standard_descriptors(setup.actions, flags, given);
  posix_spawnattr_setflags(&setup.attributes, flags);
}

// Whether waitid() told of an end. Asked only for ends, macOS also reports a child that was
// stopped or continued, which is no end.
bool is_end(const siginfo_t& info) {
  return info.si_pid != 0 &&
         (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED);
}

}  // namespace

std::shared_ptr<Process> start(const ProcessSpec& spec, const Stdio& stdio, ScopeHold* hold, bool) {
  ensure_prepared();
  CStrings argv;
  argv.texts.push_back(spec.program.string());
  argv.texts.insert(argv.texts.end(), spec.args.begin(), spec.args.end());
  argv.seal();
  CStrings envp;
  for (const EnvVar& var :
       build_child_environment(current_environment(), spec.overrides, spec.removals)) {
    envp.texts.push_back(var.name + "=" + var.value);
  }
  envp.seal();

  SpawnSetup setup;
  start_clean(setup, hand_over_streams(setup, stdio));
  pid_t pid = -1;
  int error = 0;
  // The handle is made before the start: were its memory to run out under the ownership lock,
  // the new child would go to `release`, which takes that lock itself.
  std::shared_ptr<Process> process(new Process{-1}, release);
  {
    const auto gate = gate_for_starting_a_child();
    const auto ownership = lock_child_ownership();
    error = ::posix_spawn(&pid, argv.pointers[0], &setup.actions, &setup.attributes,
                          argv.pointers.data(), envp.pointers.data());
    if (error == 0) {
      // The child makes its group itself, but posix_spawn may return before it has (qemu runs
      // the vfork inside posix_spawn as a fork; POSIX does not promise otherwise): made here
      // too, so that a kill of the group right after the start cannot miss it. One that has
      // exec'd already refuses (EACCES), and its group is made by then.
      ::setpgid(pid, pid);
      // Owned from here: if it cannot be noted as owned, the child is ended and collected.
      try {
        own_child(pid);
        process->pid = pid;
      } catch (...) {
        ::kill(-pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        disown_child(pid);
        throw;
      }
    }
  }
  if (error != 0) throw_acquire("could not start " + spec.program.string(), error);
  if (hold != nullptr) hold_child(*hold, *process, spec);
  return process;
}

std::optional<ExitStatus> wait(Process& process, bool block) {
  siginfo_t info{};
  const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  for (;;) {
    info = {};
    while (::waitid(P_PID, static_cast<id_t>(process.pid), &info, options) != 0) {
      if (errno != EINTR) throw_os("could not wait for the child", errno);
    }
    if (is_end(info) || info.si_pid == 0 || !block) break;
    // A stop left in place by WNOWAIT is reported again at once: look again after a pause
    // instead of spinning on it.
    ::usleep(10000);
  }
  if (!is_end(info)) return std::nullopt;
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.code = info.si_status;
  } else {
    status.code = -1;
    status.signal = info.si_status;
  }
  return status;
}

bool has_exited(Process& process) noexcept {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;  // not ours (any more): gone as far as anyone can tell
  }
  return is_end(info);
}

ProcessIdentity identity_of(const Process& process) noexcept {
  // Each child leads a group of its own.
  return ProcessIdentity{process.pid, process.pid, start_mark_of(process.pid)};
}

void kill_tree(Process& process) noexcept {
  // The child is unreaped while anyone holds it, so its group id is still its own.
  ::kill(-process.pid, SIGKILL);
}

void stop_tree(Process& process, bool stop) noexcept {
  ::kill(-process.pid, stop ? SIGSTOP : SIGCONT);
}

void HeldGroups::let_go_of(std::shared_ptr<Process> process) noexcept {
  const pid_t leader = process->pid;
  process.reset();  // the last owner: release() collects it
  try {
    let_go.push_back(leader);
  } catch (...) {
    // Out of memory: the group stays signalled, as it would were its leader still held.
  }
  all_empty();
}

bool HeldGroups::all_empty() noexcept {
  // With its leader collected, a group is empty once no process is in it; its id is then
  // free to be reused, and is never signalled again.
  const auto emptied = [](pid_t leader) { return ::kill(-leader, 0) != 0 && errno == ESRCH; };
  for (std::size_t i = 0; i < let_go.size();) {
    if (emptied(let_go[i])) {
      std::erase(leaders, let_go[i]);
      let_go.erase(let_go.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return leaders.empty();
}

}  // namespace nerb::platform::native
