// Windows side of platform.h.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// winsock2.h comes first: it brings in windows.h the way sockets need it.
#include <winsock2.h>
#include <ws2tcpip.h>
// The rest only after it.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "tool/files.h"
#include "tool/platform.h"

namespace nerb::tool::platform {
namespace {

// These are Windows error codes rather than errno values, hence system_category.
[[noreturn]] void throw_last_error(const std::string& what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

// The Winsock calls report their errors through WSAGetLastError.
[[noreturn]] void throw_wsa_error(const std::string& what) {
  throw std::system_error(::WSAGetLastError(), std::system_category(), what);
}

// The length counts UTF-16 units, without a terminator. The first call measures and the second
// converts: one unit holding "é" becomes two bytes. Length 0 returns early because the API rejects
// it as an error.
std::string to_utf8(const wchar_t* text, int length) {
  if (length == 0) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  }
  return out;
}

std::wstring to_wide(const char* text) {
  // Passing -1 converts up to and including the terminator, so "abc" gives size 4. A size of 0 is
  // a failure and 1 an empty string; both return an empty result.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 1) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  // Drops the terminator that the conversion wrote into the string.
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, while other calls use null, so both count
  // as invalid.
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  BOOL close_now() {
    const BOOL ok = ::CloseHandle(handle_);
    // Keeps the destructor from closing the same handle value again.
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

// Closes a socket when it goes out of scope.
class SocketHandle {
 public:
  explicit SocketHandle(SOCKET socket) : socket_(socket) {}
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  // A socket must be released with closesocket, not CloseHandle, which is why Handle is not used
  // for it.
  ~SocketHandle() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  }
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

void write_all(HANDLE handle, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so a larger size_t would be cut off. In pieces of at most 1
    // MiB, 2.5 MiB goes out in three calls if each is taken whole.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) throw_last_error(what);
    bytes.remove_prefix(written);
  }
}

bool set_nonblocking(SOCKET socket) {
  u_long on = 1;
  return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Another process holding the file open briefly (a reader, a virus scanner) makes a
// replace fail with one of these; it succeeds a moment later.
bool is_transient_sharing_error(DWORD error) {
  // Access denied can also be permanent, so a caller has to limit its retries, as replace_file
  // does.
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

}  // namespace

// Binary mode stops the C runtime from translating line ends on its streams; ReadFile and
// WriteFile are not affected by it. Winsock has to be started before WakeListener::open or
// send_wake can create a socket.
void init_process() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
}

// argv arrives in the process code page, which may lack some characters, so the command line is
// fetched again as UTF-16 and split anew. The given argc and argv serve only when that split
// fails.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  // Starts at 1 to leave out the program name. The array and its strings are one allocation,
  // released by the single LocalFree below.
  for (int i = 1; i < count; ++i) {
    args.push_back(to_utf8(wide[i], static_cast<int>(::wcslen(wide[i]))));
  }
  ::LocalFree(wide);
  return args;
}

std::optional<std::string> get_env(const char* name) {
  const std::wstring wide_name = to_wide(name);
  // The sizing call counts the terminator and the second call does not: "abc" gives size 4, then
  // length 3.
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    // Only this error means the variable is unset. Any other zero result is returned as an empty
    // string.
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  return to_utf8(value.data(), static_cast<int>(length));
}

std::optional<std::filesystem::path> get_env_path(const char* name) {
  const std::wstring wide_name = to_wide(name);
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  // Size 0 means not found or failed, and 1 is just the terminator, so unset and empty variables
  // both give nullopt.
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // Cuts off the terminator, which would otherwise become part of the path. The value stays UTF-16
  // all the way into the path, with no conversion.
  value.resize(length);
  if (value.empty()) return std::nullopt;
  return std::filesystem::path(value);
}

std::uint32_t current_pid() {
  return static_cast<std::uint32_t>(::GetCurrentProcessId());
}

std::string read_all_stdin() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  std::string data;
  // A process may have been started without a standard input; that reads as empty.
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return data;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(input, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      // When the writer closes its end of a pipe, ReadFile fails with ERROR_BROKEN_PIPE, so this
      // is the normal end of piped input.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return data;
      throw_last_error("cannot read standard input");
    }
    if (got == 0) return data;
    data.append(buffer, got);
  }
}

void write_stdout(std::string_view bytes) {
  write_all(::GetStdHandle(STD_OUTPUT_HANDLE), bytes, "cannot write standard output");
}

// Nothing escapes: failed writes and failed allocations are both dropped.
void write_stderr(std::string_view bytes) noexcept {
  try {
    write_all(::GetStdHandle(STD_ERROR_HANDLE), bytes, "cannot write standard error");
  } catch (...) {
  }
}

void write_new_file(const std::filesystem::path& path, std::string_view bytes, bool sync) {
  // CREATE_NEW fails if the path exists, so no file is overwritten. A failure after this point
  // leaves the partial file for the caller to remove.
  Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) throw_last_error("cannot create " + quoted(path));
  write_all(file.get(), bytes, "cannot write " + quoted(path));
  // Must come before the close, as flushing needs the open handle.
  if (sync && !::FlushFileBuffers(file.get())) throw_last_error("cannot flush " + quoted(path));
  if (!file.close_now()) throw_last_error("cannot write " + quoted(path));
}

// Tries at most 101 times with a 10 ms pause between tries, so a file that stays locked is given
// up after about a second or somewhat more. Errors that are not about sharing throw at once.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 0;; ++attempt) {
    // WRITE_THROUGH makes the call return only after the move has reached the disk. Copying is not
    // allowed here, so a move to another volume fails.
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return;
    }
    if (attempt >= 100 || !is_transient_sharing_error(::GetLastError())) {
      throw_last_error("cannot rename to " + quoted(to));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  // Sharing everything lets other processes write, rename or delete the file while it is being
  // read; a narrower mode would make their calls fail.
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    // A missing parent folder counts as a missing file. An existing empty file gives an empty
    // string.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw_last_error("cannot open " + quoted(path));
  }
  std::string data;
  LARGE_INTEGER size{};
  // Only a hint for reserving memory; the loop below goes on until a read returns 0 bytes.
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    data.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      throw_last_error("cannot read " + quoted(path));
    }
    if (got == 0) return data;
    data.append(buffer, got);
  }
}

struct WakeListener::Socket {
  explicit Socket(SOCKET handle) : socket(handle) {}
  SocketHandle socket;
};

WakeListener::WakeListener(std::unique_ptr<Socket> socket, std::uint16_t port)
    : socket_(std::move(socket)), port_(port) {}
// Defaulted here because the unique_ptr needs the full definition of Socket to destroy it.
WakeListener::WakeListener(WakeListener&&) noexcept = default;
WakeListener& WakeListener::operator=(WakeListener&&) noexcept = default;
WakeListener::~WakeListener() = default;

WakeListener WakeListener::open() {
  // The no-inherit flag keeps a child process from holding the socket, and with it the port, open.
  // The Socket owns the handle from here on, so each throw below closes it.
  auto socket = std::make_unique<Socket>(
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  const SOCKET handle = socket->socket.get();
  if (handle == INVALID_SOCKET) throw_wsa_error("cannot create the wake socket");
  // Port 0 lets the system choose; getsockname then puts the chosen port into addr.
  sockaddr_in addr = loopback(0);
  if (::bind(handle, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw_wsa_error("cannot bind the wake socket to 127.0.0.1");
  }
  if (::listen(handle, SOMAXCONN) != 0) throw_wsa_error("cannot listen on the wake socket");
  int length = sizeof addr;
  if (::getsockname(handle, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    throw_wsa_error("cannot read the wake socket's port");
  }
  // The accept loop in wait() relies on this to end with WSAEWOULDBLOCK when the queue is empty.
  if (!set_nonblocking(handle)) throw_wsa_error("cannot configure the wake socket");
  return WakeListener(std::move(socket), ntohs(addr.sin_port));
}

// Returns once after taking all queued connections, so several wakes may merge into one.
// Connections made since listen() wait in the queue and are not missed.
void WakeListener::wait() {
  const SOCKET handle = socket_->socket.get();
  for (;;) {
    // select overwrites the set it is given, so it is rebuilt for each try. Winsock ignores the
    // first argument, and the null timeout waits without limit.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle, &readable);
    const int ready = ::select(0, &readable, nullptr, nullptr, nullptr);
    if (ready > 0) break;
    if (ready == SOCKET_ERROR && ::WSAGetLastError() != WSAEINTR) {
      throw_wsa_error("cannot wait on the wake socket");
    }
  }
  // The connections carry no data: taking them is all a wake-up asks for.
  for (;;) {
    const SOCKET client = ::accept(handle, nullptr, nullptr);
    if (client != INVALID_SOCKET) {
      ::closesocket(client);
      continue;
    }
    const int error = ::WSAGetLastError();
    // WSAECONNRESET means that client dropped its connection before it was accepted; the rest of
    // the queue still has to be taken.
    if (error == WSAEINTR || error == WSAECONNRESET) continue;
    if (error == WSAEWOULDBLOCK) return;
    throw_wsa_error("cannot accept on the wake socket");
  }
}

bool send_wake(std::uint16_t port, std::chrono::milliseconds timeout) noexcept {
  SocketHandle socket(
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (socket.get() == INVALID_SOCKET || !set_nonblocking(socket.get())) return false;
  const sockaddr_in addr = loopback(port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Winsock reports a non-blocking connect in progress as WSAEWOULDBLOCK, where POSIX has
    // EINPROGRESS.
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable;
    // Winsock reports a failed connect in the exception set and not as writable. Without this set,
    // a refused connection would use up the whole timeout.
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket.get(), &writable);
    FD_SET(socket.get(), &failed);
    timeval limit{};
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    limit.tv_sec = static_cast<long>(timeout.count() / 1000);
    limit.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    // Covers both the timeout (0) and a select error (negative).
    if (::select(0, nullptr, &writable, &failed, &limit) <= 0) return false;
    if (FD_ISSET(socket.get(), &failed) || !FD_ISSET(socket.get(), &writable)) return false;
  }
  const char byte = 1;
  return ::send(socket.get(), &byte, 1, 0) == 1;
}

}  // namespace nerb::tool::platform
