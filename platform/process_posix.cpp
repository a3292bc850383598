// POSIX primitives of the process layer: posix_spawn, pipes drained with poll(), process
// groups.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/native_process.h"

extern char** environ;

namespace nerb::platform {
namespace native {

void throw_os(const std::string& what, long error) {
  const int code = static_cast<int>(error);
  throw OsError(what + ": " + std::system_category().message(code) + " (os error " +
                std::to_string(code) + ")");
}

void Handle::reset() noexcept {
  if (raw_ != kNone) ::close(static_cast<int>(raw_));
  raw_ = kNone;
}

namespace {

// The least free space a read into a capture is given, more than a full pipe holds.
constexpr std::size_t kReadSize = 1u << 17;

int fd_of(const Handle& handle) {
  return static_cast<int>(handle.get());
}

void ensure_prepared() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
        // open() returns the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd && opened >= 0) ::close(opened);
      }
    }
    ::signal(SIGPIPE, SIG_IGN);
  });
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGALRM:
      return "SIGALRM";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace

// Every descriptor the suite opens is close-on-exec, so a child started for one check never
// holds another check's pipes open.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_os("could not create a pipe", errno);
  return Pipe{Handle(fds[0]), Handle(fds[1])};
}

// ---- scope holds: the children, and what finds their descendants ----

struct ScopeHold {
  std::vector<pid_t> children;
  // For each child, the "NAME=value" entries it was given on top of the suite's own
  // environment; an orphan that carries all of one child's belongs to the scope.
  std::vector<std::vector<std::string>> marks;
};

void ScopeHoldDeleter::operator()(ScopeHold* hold) const noexcept {
  delete hold;
}

ScopeHoldPtr open_scope_hold() {
  return ScopeHoldPtr(new ScopeHold);
}

namespace {

// What /proc tells about one process.
struct ProcInfo {
  pid_t parent = 0;
  pid_t group = 0;
  bool zombie = false;
};

std::string read_proc_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return text;
}

std::optional<ProcInfo> proc_info(pid_t pid) {
  const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) S ppid pgrp ..."; the name may hold anything, so the fields follow its last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  ProcInfo info;
  char state = 0;
  long parent = 0;
  long group = 0;
  if (std::sscanf(stat.c_str() + close + 2, "%c %ld %ld", &state, &parent, &group) != 3) {
    return std::nullopt;
  }
  info.parent = static_cast<pid_t>(parent);
  info.group = static_cast<pid_t>(group);
  info.zombie = state == 'Z' || state == 'X';
  return info;
}

// The children of `pid`, of all its threads.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* const tasks = ::opendir(base.c_str());
  if (tasks == nullptr) return children;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string text = read_proc_file(base + "/" + task->d_name + "/children");
    const char* at = text.c_str();
    char* end = nullptr;
    for (long child = std::strtol(at, &end, 10); end != at; child = std::strtol(at, &end, 10)) {
      children.push_back(static_cast<pid_t>(child));
      at = end;
    }
  }
  ::closedir(tasks);
  return children;
}

// Every process on the system whose group is one of `groups`.
std::vector<pid_t> members_of_groups(const std::vector<pid_t>& groups) {
  std::vector<pid_t> found;
  if (groups.empty()) return found;
  DIR* const proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const auto info = proc_info(static_cast<pid_t>(pid));
    if (info && std::find(groups.begin(), groups.end(), info->group) != groups.end()) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return found;
}

bool carries_all(const std::string& environ_text, const std::vector<std::string>& mark) {
  for (const std::string& entry : mark) {
    bool found = false;
    for (std::size_t at = 0; at < environ_text.size();) {
      const std::size_t end = std::min(environ_text.find('\0', at), environ_text.size());
      if (std::string_view(environ_text).substr(at, end - at) == entry) {
        found = true;
        break;
      }
      at = end + 1;
    }
    if (!found) return false;
  }
  return true;
}

bool claimed_by(const ScopeHold& hold, pid_t pid) {
  if (std::find(hold.children.begin(), hold.children.end(), pid) != hold.children.end()) {
    return true;
  }
  const std::string environ_text = read_proc_file("/proc/" + std::to_string(pid) + "/environ");
  if (environ_text.empty()) return false;
  return std::any_of(hold.marks.begin(), hold.marks.end(), [&](const auto& mark) {
    return !mark.empty() && carries_all(environ_text, mark);
  });
}

// Every process of the hold that has not ended: the children's groups, whatever descends
// from them, and the orphans it claims with whatever descends from those.
std::vector<pid_t> processes_of(const ScopeHold& hold) {
  std::vector<pid_t> found = members_of_groups(hold.children);
  for (const pid_t orphan : children_of(::getpid())) {
    if (std::find(found.begin(), found.end(), orphan) == found.end() && claimed_by(hold, orphan)) {
      found.push_back(orphan);
    }
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const pid_t child : children_of(found[i])) {
      if (std::find(found.begin(), found.end(), child) == found.end()) found.push_back(child);
    }
  }
  std::erase_if(found, [](pid_t pid) {
    const auto info = proc_info(pid);
    return !info || info->zombie;
  });
  return found;
}

bool is_scope_child(const ScopeHold& hold, pid_t pid) {
  return std::find(hold.children.begin(), hold.children.end(), pid) != hold.children.end();
}

// Collects `pid` when it is an orphan left to the suite that has ended. The scope's own
// children are left to their handles, which collect them.
void collect_orphan(pid_t pid) {
  const auto info = proc_info(pid);
  if (info && info->zombie && info->parent == ::getpid()) {
    int status = 0;
    ::waitpid(pid, &status, WNOHANG);
  }
}

}  // namespace

void end_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return;
  try {
    // Ending a process orphans what it started, which may fork meanwhile: go on until a look
    // finds nothing left, for a short while at most.
    for (int pass = 0; pass < 200; ++pass) {
      for (const pid_t child : hold->children) ::kill(-child, SIGKILL);
      const std::vector<pid_t> left = processes_of(*hold);
      if (left.empty()) break;
      for (const pid_t pid : left) ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (const pid_t orphan : children_of(::getpid())) {
        if (!is_scope_child(*hold, orphan)) collect_orphan(orphan);
      }
    }
  } catch (...) {
    // Out of memory: what was reached so far is ended.
  }
}

std::optional<std::size_t> count_in_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return std::nullopt;
  try {
    return processes_of(*hold).size();
  } catch (...) {
    return std::nullopt;
  }
}

std::size_t end_unclaimed(std::span<ScopeHold* const> holds) noexcept {
  std::size_t running = 0;
  try {
    for (const pid_t pid : children_of(::getpid())) {
      const bool known = std::any_of(holds.begin(), holds.end(), [pid](const ScopeHold* hold) {
        return hold != nullptr && is_scope_child(*hold, pid);
      });
      if (known) continue;
      const auto info = proc_info(pid);
      if (!info) continue;
      if (!info->zombie) {
        ++running;
        ::kill(pid, SIGKILL);
      }
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  } catch (...) {
  }
  return running;
}

// ---- children ----

struct Process {
  pid_t pid = -1;
};

namespace {

// Reaps a child that has ended; one still running stays unreaped until the suite ends.
void release(Process* process) noexcept {
  int status = 0;
  while (::waitpid(process->pid, &status, WNOHANG) < 0 && errno == EINTR) {
  }
  delete process;
}

}  // namespace

std::shared_ptr<Process> start(const ProcessSpec& spec, const Stdio& stdio, ScopeHold* hold, bool) {
  ensure_prepared();
  std::vector<std::string> arg_text;
  arg_text.push_back(spec.program.string());
  arg_text.insert(arg_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (std::string& arg : arg_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (const EnvVar& var :
       build_child_environment(current_environment(), spec.overrides, spec.removals)) {
    env_text.push_back(var.name + "=" + var.value);
  }
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::array<std::intptr_t, 3> sources{stdio.in, stdio.out, stdio.err};
  for (int target = 0; target < 3; ++target) {
    if (sources[target] != Handle::kNone) {
      posix_spawn_file_actions_adddup2(&actions, static_cast<int>(sources[target]), target);
    }
  }
  // A child left the suite's own standard input shares it, but leads a group of its own (so
  // that it can be ended with all it starts), and a group that is not the terminal's
  // foreground one is stopped (SIGTTIN) when it reads the terminal. Making it the foreground
  // group would take the terminal, and Ctrl-C with it, from the user. Nobody types to a
  // check's child, so where the suite's input is a terminal the child reads the null device
  // instead: it sees the end of its input at once, as from a closed terminal.
  if (stdio.in == Handle::kNone && ::isatty(STDIN_FILENO) == 1) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The suite ignores SIGPIPE and may block signals on its threads; the child starts with
  // neither, and leads a group of its own so that it can be ended with all it starts.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty_mask);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw_os("could not start " + spec.program.string(), error);
  auto process = std::shared_ptr<Process>(new Process{pid}, release);
  if (hold != nullptr) {
    std::vector<std::string> mark;
    for (const EnvVar& var : spec.overrides) mark.push_back(var.name + "=" + var.value);
    hold->children.push_back(pid);
    hold->marks.push_back(std::move(mark));
  }
  return process;
}

std::optional<ExitStatus> wait(Process& process, bool block) {
  siginfo_t info{};
  const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  while (::waitid(P_PID, static_cast<id_t>(process.pid), &info, options) != 0) {
    if (errno != EINTR) throw_os("could not wait for the child", errno);
  }
  if (info.si_pid == 0) return std::nullopt;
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
  return info.si_pid != 0;
}

void kill_tree(Process& process) noexcept {
  // The child is unreaped while anyone holds it, so its group id is still its own.
  ::kill(-process.pid, SIGKILL);
}

// ---- pipes ----

std::size_t read_some(Handle& pipe, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_of(pipe), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_os("could not read from the child", errno);
  }
}

namespace {

// Reads straight into the sink's free space: no bounce buffer, no second copy.
void append_available(Handle& pipe, ByteBuffer& sink) {
  const std::span<char> room = sink.prepare(kReadSize);
  const ssize_t n = ::read(fd_of(pipe), room.data(), room.size());
  if (n > 0) {
    sink.commit(static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    pipe.reset();
  }
}

}  // namespace

Handle make_wake() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw_os("could not create an event", errno);
  return Handle(fd);
}

void raise_wake(const Handle& wake) noexcept {
  const std::uint64_t one = 1;
  // Never read, so it stays readable; a full counter is raised already.
  [[maybe_unused]] const ssize_t n = ::write(fd_of(wake), &one, sizeof(one));
}

// One poll() loop writes the child's input and reads both outputs, and watches the wake.
void drain(Process&, Handle* input, std::string_view input_bytes, Handle& out,
           ByteBuffer& out_bytes, Handle& err, ByteBuffer& err_bytes, const Handle* wake) {
  std::size_t written = 0;
  if (input != nullptr && input->valid()) {
    if (input_bytes.empty()) {
      input->reset();
    } else {
      ::fcntl(fd_of(*input), F_SETFL, ::fcntl(fd_of(*input), F_GETFL) | O_NONBLOCK);
    }
  }
  while ((input != nullptr && input->valid()) || out.valid() || err.valid()) {
    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    Handle* owners[4];
    if (wake != nullptr && wake->valid()) {
      fds[count] = {fd_of(*wake), POLLIN, 0};
      owners[count++] = nullptr;
    }
    if (input != nullptr && input->valid()) {
      fds[count] = {fd_of(*input), POLLOUT, 0};
      owners[count++] = input;
    }
    for (Handle* pipe : {&out, &err}) {
      if (pipe->valid()) {
        fds[count] = {fd_of(*pipe), POLLIN, 0};
        owners[count++] = pipe;
      }
    }
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      throw_os("could not poll the child's pipes", errno);
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Handle* pipe = owners[i];
      if (pipe == nullptr) {
        // Whoever still holds the pipes, the reading stops here.
        if (input != nullptr) input->reset();
        out.reset();
        err.reset();
        throw_woken();
      }
      if (pipe == input) {
        const std::size_t chunk = std::min<std::size_t>(input_bytes.size() - written, 65536);
        const ssize_t n = ::write(fd_of(*pipe), input_bytes.data() + written, chunk);
        if (n > 0) written += static_cast<std::size_t>(n);
        // A child that closed its input or ended early just doesn't get the rest.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input_bytes.size()) {
          pipe->reset();
        }
      } else {
        append_available(*pipe, pipe == &out ? out_bytes : err_bytes);
      }
    }
  }
}

}  // namespace native

// ---- the public pieces that differ ----

std::vector<EnvVar> current_environment() {
  std::vector<EnvVar> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    vars.push_back({std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))});
  }
  return vars;
}

std::string ExitStatus::describe() const {
  if (signal != 0) {
    return "signal: " + std::to_string(signal) + " (" + native::signal_name(signal) + ")";
  }
  return "exit code: " + std::to_string(code);
}

void prepare_process() {
  native::ensure_prepared();
  // Descendants that leave their group or session and outlive their parent come to this
  // process instead of to init, so that the scope that caused them can still end them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

}  // namespace nerb::platform
