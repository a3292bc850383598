// A child for the process layer's tests, the same program on every platform. Runs its
// arguments as a list of steps:
//   argv            prints every later argument, each followed by a zero byte; stops
//   out TEXT        writes TEXT to standard output (err TEXT: to standard error)
//   echo            copies standard input to standard output up to its end
//   count           reads standard input to its end and prints how many bytes it held
//   swallow         reads standard input to its end on a thread of its own
//   flood MIB       writes MIB MiB to standard output and to standard error, 1 MiB in turn
//   env NAME        prints NAME's value, or "<unset>", and a line feed
//   sleep MS        sleeps
//   hold MIB        takes MIB MiB of memory and writes to every page of it, so that giving it
//                   back at the end takes the system a while
//   spawn N STEPS   starts a copy of itself running the next N steps, which inherits the
//                   standard streams, and goes on without waiting for it
//   exit CODE       ends with CODE (a 32-bit value, given signed or unsigned)
//   pid             prints its process id and a line feed
//   setsid          (POSIX) leaves its process group and session for a session of its own
// Arguments and output are UTF-8 bytes, passed through untranslated.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

void write(std::FILE* stream, std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) std::_Exit(90);
  std::fflush(stream);
}

// Calls `sink` with each chunk of standard input until its end.
template <typename Sink>
void read_input(Sink sink) {
  std::vector<char> buffer(1u << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stdin);
    if (got == 0) return;
    sink(std::string_view(buffer.data(), got));
  }
}

std::string value_of(const std::string& name) {
#ifdef _WIN32
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), length);
  const DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return "<unset>";
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(wide.c_str(), value.data(), size));
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()),
                                          nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), text.data(),
                        bytes, nullptr, nullptr);
  return text;
#else
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? "<unset>" : value;
#endif
}

// Starts a copy of this program running `steps`; the steps these tests hand on hold no
// quotes or spaces.
void spawn(const std::vector<std::string>& steps) {
#ifdef _WIN32
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring line = L"\"" + self + L"\"";
  for (const std::string& step : steps) line += L" " + std::wstring(step.begin(), step.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info)) {
    std::_Exit(91);
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
#else
  std::vector<std::string> args{"/proc/self/exe"};
  args.insert(args.end(), steps.begin(), steps.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
    std::_Exit(91);
  }
#endif
}

int run(const std::vector<std::string>& args) {
  std::thread swallower;
  std::unique_ptr<char[]> held;
  const auto finish = [&swallower] {
    if (swallower.joinable()) swallower.join();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& step = args[i];
    const auto operand = [&]() -> std::string {
      if (i + 1 >= args.size()) std::_Exit(92);
      return args[++i];
    };
    if (step == "argv") {
      for (++i; i < args.size(); ++i) {
        write(stdout, args[i]);
        write(stdout, std::string_view("\0", 1));
      }
    } else if (step == "out") {
      write(stdout, operand());
    } else if (step == "err") {
      write(stderr, operand());
    } else if (step == "echo") {
      read_input([](std::string_view chunk) { write(stdout, chunk); });
    } else if (step == "count") {
      unsigned long long total = 0;
      read_input([&total](std::string_view chunk) { total += chunk.size(); });
      write(stdout, std::to_string(total));
    } else if (step == "swallow") {
      swallower = std::thread([] { read_input([](std::string_view) {}); });
    } else if (step == "flood") {
      const std::string mebibyte(1u << 20, 'x');
      const long turns = std::strtol(operand().c_str(), nullptr, 10);
      for (long turn = 0; turn < turns; ++turn) {
        write(stdout, mebibyte);
        write(stderr, mebibyte);
      }
    } else if (step == "env") {
      write(stdout, value_of(operand()) + "\n");
    } else if (step == "hold") {
      const std::size_t size = std::strtoul(operand().c_str(), nullptr, 10) << 20;
      held = std::make_unique<char[]>(size);
      for (std::size_t at = 0; at < size; at += 4096) held[at] = 1;
    } else if (step == "sleep") {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::strtoul(operand().c_str(), nullptr, 10)));
    } else if (step == "spawn") {
      const long count = std::strtol(operand().c_str(), nullptr, 10);
      std::vector<std::string> steps;
      for (long n = 0; n < count; ++n) steps.push_back(operand());
      spawn(steps);
    } else if (step == "pid") {
#ifdef _WIN32
      write(stdout, std::to_string(::GetCurrentProcessId()) + "\n");
#else
      write(stdout, std::to_string(::getpid()) + "\n");
    } else if (step == "setsid") {
      if (::setsid() < 0) return 94;
#endif
    } else if (step == "exit") {
      const std::string code = operand();
      finish();
      std::exit(static_cast<int>(static_cast<unsigned>(std::strtoll(code.c_str(), nullptr, 10))));
    } else {
      write(stderr, "test_child: unknown step\n");
      return 93;
    }
  }
  finish();
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
    arg.pop_back();  // the terminating zero
    args.push_back(std::move(arg));
  }
  return run(args);
}
#else
int main(int argc, char** argv) {
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
