// POSIX primitives of the process layer: posix_spawn, pipes drained with poll(), process
// groups.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>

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

// ---- scope holds: none on POSIX ----

struct ScopeHold {};

void ScopeHoldDeleter::operator()(ScopeHold* hold) const noexcept {
  delete hold;
}

ScopeHoldPtr open_scope_hold() {
  return nullptr;
}

void end_scope_hold(ScopeHold*) noexcept {}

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

std::shared_ptr<Process> start(const ProcessSpec& spec, const Stdio& stdio, ScopeHold*, bool) {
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
  return std::shared_ptr<Process>(new Process{pid}, release);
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

// One poll() loop writes the child's input and reads both outputs.
void drain(Process&, Handle* input, std::string_view input_bytes, Handle& out,
           ByteBuffer& out_bytes, Handle& err, ByteBuffer& err_bytes) {
  std::size_t written = 0;
  if (input != nullptr && input->valid()) {
    if (input_bytes.empty()) {
      input->reset();
    } else {
      ::fcntl(fd_of(*input), F_SETFL, ::fcntl(fd_of(*input), F_GETFL) | O_NONBLOCK);
    }
  }
  while ((input != nullptr && input->valid()) || out.valid() || err.valid()) {
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    Handle* owners[3];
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
}

}  // namespace nerb::platform
