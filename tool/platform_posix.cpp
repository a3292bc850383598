// POSIX side of platform.h.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "tool/files.h"
#include "tool/platform.h"

namespace nerb::tool::platform {
namespace {

// The code is taken from errno when the throw runs; generic_category is the category for POSIX
// errno values.
[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  // Takes ownership of the descriptor. A negative value is accepted, so the result of a failed
  // open can be wrapped directly and tested through get().
  explicit Fd(int fd) : fd_(fd) {}
  // Two copies would close the same descriptor twice, so copying is ruled out.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result, which for a file may carry a delayed write error.
  int close_now() {
    const int rc = ::close(fd_);
    // Cleared even when close fails, or the destructor would close the number a second time, when
    // it might already belong to another file.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// write may accept only part of the data, so the loop drops what was taken and goes on: of 100
// bytes with 60 accepted, the next call gets the last 40. Empty input makes no call at all.
void write_all(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // Interrupted before any byte was taken, so the same range is tried again.
      if (errno == EINTR) continue;
      throw_errno(what);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool set_nonblocking(int fd) {
  // F_SETFL replaces the status flags as a whole, so the current ones are read first and kept.
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A TCP socket, and a connection taken from a listening one, that a started program does not
// inherit. Linux sets close-on-exec atomically; the portable form (macOS has neither
// SOCK_CLOEXEC nor accept4) sets it just after. That gap is harmless here: the tool runs on one
// thread and never starts a program, so no exec can happen between the two calls.
#if NERB_PORTABLE_POSIX
int set_cloexec_or_close(int fd) {
  // A negative descriptor from a failed socket or accept skips this and is passed on with its
  // errno untouched.
  if (fd >= 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    // close may overwrite errno, which the callers read after getting -1.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int open_tcp_socket() {
  return set_cloexec_or_close(::socket(AF_INET, SOCK_STREAM, 0));
}

int accept_connection(int listener) {
  return set_cloexec_or_close(::accept(listener, nullptr, nullptr));
}
#else
int open_tcp_socket() {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int accept_connection(int listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
#endif

// Port and address go in network byte order. Port 0 asks the kernel to choose a free port at bind.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

// With SIGPIPE ignored, writing to a pipe whose reader has gone fails with EPIPE, which write_all
// turns into an exception, instead of ending the process.
void init_process() {
  ::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

// A variable that is set but empty gives an empty string, not nullopt; get_env_path treats that
// case as unset.
std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> get_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::uint32_t current_pid() {
  return static_cast<std::uint32_t>(::getpid());
}

std::string read_all_stdin() {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      // A closed standard input reads as empty.
      if (errno == EBADF) return data;
      throw_errno("cannot read standard input");
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

void write_stdout(std::string_view bytes) {
  write_all(STDOUT_FILENO, bytes, "cannot write standard output");
}

// Failures are dropped, including a failed allocation while the message string is built, since
// that happens inside the try as well.
void write_stderr(std::string_view bytes) noexcept {
  try {
    write_all(STDERR_FILENO, bytes, "cannot write standard error");
  } catch (...) {
  }
}

void write_new_file(const std::filesystem::path& path, std::string_view bytes, bool sync) {
  // O_EXCL makes the call fail if the path already exists, so an existing file is never
  // overwritten. A failure after this point leaves the partial file behind for the caller to
  // remove.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw_errno("cannot create " + quoted(path));
  write_all(fd.get(), bytes, "cannot write " + quoted(path));
  if (sync && ::fsync(fd.get()) != 0) throw_errno("cannot flush " + quoted(path));
  // Closed explicitly because the destructor would discard the error.
  if (fd.close_now() != 0) throw_errno("cannot write " + quoted(path));
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // On one file system rename swaps the target in a single step, so readers see the old file or
  // the new one. It fails across file systems.
  if (::rename(from.c_str(), to.c_str()) != 0) throw_errno("cannot rename to " + quoted(to));
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // ENOTDIR means a parent in the path is not a directory, so the file cannot exist either. An
    // existing empty file gives an empty string instead of nullopt.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw_errno("cannot open " + quoted(path));
  }
  std::string data;
  struct stat info {};
  // The size only reserves memory. The loop reads until end of file, so a file that grows, or
  // reports size 0, is still read whole.
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    data.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("cannot read " + quoted(path));
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

struct WakeListener::Socket {
  explicit Socket(int descriptor) : fd(descriptor) {}
  Fd fd;
};

WakeListener::WakeListener(std::unique_ptr<Socket> socket, std::uint16_t port)
    : socket_(std::move(socket)), port_(port) {}
// Defaulted here, where Socket is a complete type, because destroying the unique_ptr needs its
// definition.
WakeListener::WakeListener(WakeListener&&) noexcept = default;
WakeListener& WakeListener::operator=(WakeListener&&) noexcept = default;
WakeListener::~WakeListener() = default;

WakeListener WakeListener::open() {
  // Owned from the start, so each throw below also closes the socket.
  auto socket = std::make_unique<Socket>(open_tcp_socket());
  const int fd = socket->fd.get();
  if (fd < 0) throw_errno("cannot create the wake socket");
  sockaddr_in addr = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw_errno("cannot bind the wake socket to 127.0.0.1");
  }
  if (::listen(fd, SOMAXCONN) != 0) throw_errno("cannot listen on the wake socket");
  // getsockname overwrites the port 0 in addr with the one the kernel chose, which becomes the
  // listener's port.
  socklen_t length = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    throw_errno("cannot read the wake socket's port");
  }
  // Without this, the accept loop in wait() would block once the queue is empty instead of ending
  // with EAGAIN.
  if (!set_nonblocking(fd)) throw_errno("cannot configure the wake socket");
  return WakeListener(std::move(socket), ntohs(addr.sin_port));
}

// Blocks until a connection is waiting, then takes all that are queued, so three wakes sent
// beforehand end in one return. Connections queue from listen() on, so a wake sent before this
// call still counts.
void WakeListener::wait() {
  const int fd = socket_->fd.get();
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, -1);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) throw_errno("cannot wait on the wake socket");
  }
  // The connections carry no data: taking them is all a wake-up asks for.
  for (;;) {
    const int client = accept_connection(fd);
    if (client >= 0) {
      ::close(client);
      continue;
    }
    // ECONNABORTED means that client gave up before being accepted; others may still be queued.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    throw_errno("cannot accept on the wake socket");
  }
}

// The timeout bounds the wait for the connection. It succeeds once the connection is queued and
// the byte handed over; the listener need not be in wait() yet.
bool send_wake(std::uint16_t port, std::chrono::milliseconds timeout) noexcept {
  Fd fd(open_tcp_socket());
  if (fd.get() < 0 || !set_nonblocking(fd.get())) return false;
  const sockaddr_in addr = loopback(port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // A non-blocking connect normally reports EINPROGRESS; the socket turns writable when the
    // attempt ends.
    if (errno != EINPROGRESS) return false;
    pollfd entry{fd.get(), POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    // A refused connection also makes the socket writable, so SO_ERROR has to tell success from
    // failure.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return false;
    }
  }
  const char byte = 1;
  return ::send(fd.get(), &byte, 1, MSG_NOSIGNAL) == 1;
}

}  // namespace nerb::tool::platform
