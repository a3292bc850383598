// POSIX side of the process layer: posix_spawn, pipes drained with poll(), process groups.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

#include "frame/platform/process.h"

extern char** environ;

namespace nerb::platform {
namespace {

[[noreturn]] void throw_os(const std::string& what, int error) {
  throw OsError(what + ": " + std::system_category().message(error) + " (os error " +
                std::to_string(error) + ")");
}

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Every descriptor the suite opens is close-on-exec, so a child started for one check never
// holds another check's pipes open.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_os("could not create a pipe", errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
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

thread_local ProcessScope* t_scope = nullptr;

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

ExitStatus decode_status(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.code = -1;
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace

// ---- process scopes ----

// A child started in a scope is not reaped when its owner learns how it ended: it stays a
// zombie until the scope goes, which keeps its process group's id from being reused. So
// end_all() can still reach what the child started and left behind (a grandchild holding the
// check's pipes open, say) without ever signalling a stranger's group.
struct ProcessScope::State {
  std::mutex mutex;
  bool ended = false;
  std::vector<pid_t> running;  // group leaders not yet reaped; each leads its own group
};

namespace {

bool has_exited(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;  // not ours (any more): gone as far as the scope can tell
  }
  return info.si_pid != 0;
}

}  // namespace

ProcessScope::ProcessScope() : state_(std::make_unique<State>()) {}

ProcessScope::~ProcessScope() {
  // Reaps what has ended; a child still running stays unreaped until the process ends.
  for (pid_t pid : state_->running) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) < 0 && errno == EINTR) {
    }
  }
}

void ProcessScope::end_all() noexcept {
  std::lock_guard lock(state_->mutex);
  state_->ended = true;
  for (pid_t pid : state_->running) ::kill(-pid, SIGKILL);
}

std::size_t ProcessScope::running_count() noexcept {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::count_if(state_->running.begin(), state_->running.end(),
                                                [](pid_t pid) { return !has_exited(pid); }));
}

ProcessScope::Binding::Binding(ProcessScope& scope) : previous_(t_scope) {
  t_scope = &scope;
}
ProcessScope::Binding::~Binding() {
  t_scope = previous_;
}
ProcessScope* ProcessScope::current() {
  return t_scope;
}

namespace {

// Starts `spec` with the given descriptors as its standard streams (-1: inherit), in a
// process group of its own, and records it in the calling thread's scope. The scope's lock
// is held across the start so that end_all() cannot miss a child that is just starting.
pid_t start_child(const ProcessSpec& spec, int stdin_fd, int stdout_fd, int stderr_fd,
                  ProcessScope* scope) {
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
  const std::array<int, 3> sources{stdin_fd, stdout_fd, stderr_fd};
  for (int target = 0; target < 3; ++target) {
    if (sources[target] >= 0) posix_spawn_file_actions_adddup2(&actions, sources[target], target);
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

  std::unique_lock<std::mutex> lock;
  if (scope != nullptr) lock = std::unique_lock(scope->state().mutex);
  int error = 0;
  pid_t pid = -1;
  if (scope != nullptr && scope->state().ended) {
    error = ECANCELED;
  } else {
    error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    if (error == 0 && scope != nullptr) scope->state().running.push_back(pid);
  }
  if (lock.owns_lock()) lock.unlock();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error == ECANCELED) throw OsError("the check was stopped before the child could start");
  if (error != 0) throw_os("could not start " + spec.program.string(), error);
  return pid;
}

ExitStatus status_of(const siginfo_t& info) {
  ExitStatus result;
  if (info.si_code == CLD_EXITED) {
    result.code = info.si_status;
  } else {
    result.code = -1;
    result.signal = info.si_status;
  }
  return result;
}

// Waits for `pid` (blocking or not). A child of a scope is left for the scope to reap (see
// ProcessScope::State); one started outside any scope is reaped here.
std::optional<ExitStatus> wait_child(pid_t pid, ProcessScope* scope, bool block) {
  siginfo_t info{};
  int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, options) != 0) {
    if (errno != EINTR) throw_os("could not wait for the child", errno);
  }
  if (info.si_pid == 0) return std::nullopt;
  if (scope != nullptr) return status_of(info);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw_os("could not wait for the child", errno);
  }
  return decode_status(status);
}

void append_available(Fd& fd, std::string& sink, std::array<char, 65536>& buffer) {
  const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n > 0) {
    sink.append(buffer.data(), static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    fd.reset();
  }
}

// One poll() loop writes the child's input and reads both outputs, so no pipe can fill up
// and stall the child, whatever it writes and in whatever order.
void pump(Fd* input, std::string_view input_bytes, Fd& out, std::string& out_bytes, Fd& err,
          std::string& err_bytes) {
  std::size_t written = 0;
  if (input != nullptr && input->valid()) {
    if (input_bytes.empty()) {
      input->reset();
    } else {
      ::fcntl(input->get(), F_SETFL, ::fcntl(input->get(), F_GETFL) | O_NONBLOCK);
    }
  }
  std::array<char, 65536> buffer;
  while ((input != nullptr && input->valid()) || out.valid() || err.valid()) {
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    Fd* owners[3];
    if (input != nullptr && input->valid()) {
      fds[count] = {input->get(), POLLOUT, 0};
      owners[count++] = input;
    }
    for (Fd* fd : {&out, &err}) {
      if (fd->valid()) {
        fds[count] = {fd->get(), POLLIN, 0};
        owners[count++] = fd;
      }
    }
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      throw_os("could not poll the child's pipes", errno);
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Fd* fd = owners[i];
      if (fd == input) {
        const std::size_t chunk = std::min<std::size_t>(input_bytes.size() - written, 65536);
        const ssize_t n = ::write(fd->get(), input_bytes.data() + written, chunk);
        if (n > 0) written += static_cast<std::size_t>(n);
        // A child that closed its input or ended early just doesn't get the rest.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input_bytes.size()) {
          fd->reset();
        }
      } else {
        append_available(*fd, fd == &out ? out_bytes : err_bytes, buffer);
      }
    }
  }
}

}  // namespace

// ---- environment ----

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

// ---- exit status ----

std::string ExitStatus::describe() const {
  if (signal != 0) return "signal: " + std::to_string(signal) + " (" + signal_name(signal) + ")";
  return "exit code: " + std::to_string(code);
}

// ---- run to completion ----

ProcessOutput run_to_completion(const ProcessSpec& spec,
                                const std::optional<std::string>& stdin_bytes) {
  Pipe input = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  ProcessScope* scope = ProcessScope::current();
  const pid_t pid = start_child(spec, input.read.get(), out.write.get(), err.write.get(), scope);
  input.read.reset();
  out.write.reset();
  err.write.reset();

  ProcessOutput output;
  try {
    pump(&input.write, stdin_bytes ? std::string_view(*stdin_bytes) : std::string_view(), out.read,
         output.out, err.read, output.err);
  } catch (...) {
    ::kill(-pid, SIGKILL);
    wait_child(pid, scope, true);
    throw;
  }
  output.status = *wait_child(pid, scope, true);
  return output;
}

// ---- pipes ----

struct ReadPipe::Handle {
  Fd fd;
};

ReadPipe::ReadPipe(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ReadPipe::ReadPipe(ReadPipe&&) noexcept = default;
ReadPipe& ReadPipe::operator=(ReadPipe&&) noexcept = default;
ReadPipe::~ReadPipe() = default;

std::size_t ReadPipe::read_some(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(handle_->fd.get(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_os("could not read from the child", errno);
  }
}

// ---- direct launches ----

struct Child::State {
  pid_t pid = -1;
  bool reaped = false;
  ProcessScope* scope = nullptr;
  std::optional<Fd> out;
  std::optional<Fd> err;
};

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

Child Child::spawn(const ProcessSpec& spec) {
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  auto state = std::make_unique<State>();
  state->scope = ProcessScope::current();
  state->pid = start_child(spec, -1, out.write.get(), err.write.get(), state->scope);
  state->out = std::move(out.read);
  state->err = std::move(err.read);
  return Child(std::move(state));
}

std::optional<ReadPipe> Child::take_stdout() {
  if (!state_->out) return std::nullopt;
  auto handle = std::make_unique<ReadPipe::Handle>(ReadPipe::Handle{std::move(*state_->out)});
  state_->out.reset();
  return ReadPipe(std::move(handle));
}

std::optional<ReadPipe> Child::take_stderr() {
  if (!state_->err) return std::nullopt;
  auto handle = std::make_unique<ReadPipe::Handle>(ReadPipe::Handle{std::move(*state_->err)});
  state_->err.reset();
  return ReadPipe(std::move(handle));
}

std::optional<ExitStatus> Child::try_wait() {
  if (state_->reaped) throw OsError("the child has already been waited for");
  auto status = wait_child(state_->pid, state_->scope, false);
  if (status) state_->reaped = true;
  return status;
}

ExitStatus Child::wait() {
  if (state_->reaped) throw OsError("the child has already been waited for");
  ExitStatus status = *wait_child(state_->pid, state_->scope, true);
  state_->reaped = true;
  return status;
}

void Child::terminate() noexcept {
  if (!state_->reaped) ::kill(-state_->pid, SIGKILL);
}

ProcessOutput Child::wait_with_output() {
  ProcessOutput output;
  Fd no_out;
  Fd no_err;
  pump(nullptr, {}, state_->out ? *state_->out : no_out, output.out,
       state_->err ? *state_->err : no_err, output.err);
  state_->out.reset();
  state_->err.reset();
  output.status = wait();
  return output;
}

// ---- temporary directories ----

TempDir TempDir::create(const std::string& prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) throw OsError("no temporary directory: " + error.message());
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp makes the directory readable only by its owner.
  if (::mkdtemp(pattern.data()) == nullptr) throw_os("could not create " + pattern, errno);
  return TempDir(std::filesystem::path(pattern));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) remove_tree(path_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempDir::~TempDir() {
  if (!path_.empty()) remove_tree(path_);
}

void remove_tree(const std::filesystem::path& dir) noexcept {
  // remove_all removes a link itself and never what it points to.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// ---- process-wide ----

void prepare_process() {
  ensure_prepared();
}

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace nerb::platform
