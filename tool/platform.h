// Operating-system calls of the tool. Implemented in platform_posix.cpp and
// platform_win32.cpp; no other file of the tool includes a system header.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerb::tool::platform {

// Once at start: binary standard streams, a broken pipe reported as an error instead of a
// signal, sockets ready for use.
void init_process();

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// An environment variable as UTF-8 text; nullopt when it is not set.
std::optional<std::string> get_env(const char* name);
// An environment variable naming a folder; nullopt when it is not set or empty.
std::optional<std::filesystem::path> get_env_path(const char* name);

std::uint32_t current_pid();

// Every byte of standard input up to its end. Throws std::system_error.
std::string read_all_stdin();
// Writes all bytes before returning. Throws std::system_error (for instance on a closed pipe).
void write_stdout(std::string_view bytes);
// Best effort: errors are ignored, there is nowhere left to report them.
void write_stderr(std::string_view bytes) noexcept;

// Creates `path`, which must not exist yet, holding `bytes`; with `sync` the data reach the
// disk before it returns. Throws std::system_error naming the path.
void write_new_file(const std::filesystem::path& path, std::string_view bytes, bool sync);
// Renames `from` to `to` in one step, replacing `to` if it exists. Throws std::system_error.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// The file's bytes, or nullopt when it does not exist. Opened so that other processes may
// rename or delete it meanwhile. Throws std::system_error naming the path on other errors.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The receiving end of wake-ups: a TCP listener on 127.0.0.1 with a port picked by the system.
class WakeListener {
 public:
  struct Socket;
  static WakeListener open();  // throws std::system_error
  WakeListener(WakeListener&&) noexcept;
  WakeListener& operator=(WakeListener&&) noexcept;
  ~WakeListener();

  std::uint16_t port() const { return port_; }
  // Blocks, without using the processor, until at least one wake-up arrived; then takes every
  // wake-up already queued, so a burst of senders costs one rescan. Throws std::system_error.
  void wait();

 private:
  WakeListener(std::unique_ptr<Socket> socket, std::uint16_t port);
  std::unique_ptr<Socket> socket_;
  std::uint16_t port_ = 0;
};

// Connects to 127.0.0.1:`port` and sends one byte. Gives up after `timeout`; false when no
// receiver took it. Never throws.
bool send_wake(std::uint16_t port, std::chrono::milliseconds timeout) noexcept;

}  // namespace nerb::tool::platform
