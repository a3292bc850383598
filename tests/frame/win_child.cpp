// A child for the Windows process tests. Runs its arguments as a list of steps:
//   argv            prints every later argument as UTF-8, each followed by a zero byte; stops
//   out TEXT        writes TEXT to standard output (err TEXT: to standard error)
//   echo            copies standard input to standard output up to its end
//   count           reads standard input to its end and prints how many bytes it held
//   swallow         reads standard input to its end on a thread of its own
//   flood MIB       writes MIB MiB to standard output and to standard error, 1 MiB in turn
//   env NAME        prints NAME's value, or "<unset>", and a line feed
//   sleep MS        sleeps
//   spawn N STEPS   starts a copy of itself running the next N steps, which inherits the
//                   standard streams, and goes on without waiting for it
//   exit CODE       ends with CODE (a 32-bit value, given signed or unsigned)
// Everything goes through the Win32 calls so that no byte is translated.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
  return text;
}

void write(DWORD stream, std::string_view bytes) {
  const HANDLE handle = ::GetStdHandle(stream);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      ::ExitProcess(90);
    }
    bytes.remove_prefix(written);
  }
}

// Calls `sink` with each chunk of standard input until its end.
template <typename Sink>
void read_input(Sink sink) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  std::vector<char> buffer(1u << 16);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return;
    }
    if (got == 0) return;
    sink(std::string_view(buffer.data(), got));
  }
}

// The command line of a copy of this program running `steps`.
std::wstring command_line_for(const std::vector<std::wstring>& steps) {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring line = L"\"" + self + L"\"";
  for (const std::wstring& step : steps) {
    // The steps these tests hand on hold no quotes or spaces.
    line += L" " + step;
  }
  return line;
}

void spawn(const std::vector<std::wstring>& steps) {
  std::wstring line = command_line_for(steps);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info)) {
    ::ExitProcess(91);
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::thread swallower;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view step(argv[i]);
    const auto operand = [&]() -> std::wstring {
      if (i + 1 >= argc) ::ExitProcess(92);
      return argv[++i];
    };
    if (step == L"argv") {
      for (++i; i < argc; ++i) {
        write(STD_OUTPUT_HANDLE, to_utf8(argv[i]));
        write(STD_OUTPUT_HANDLE, std::string_view("\0", 1));
      }
    } else if (step == L"out") {
      write(STD_OUTPUT_HANDLE, to_utf8(operand()));
    } else if (step == L"err") {
      write(STD_ERROR_HANDLE, to_utf8(operand()));
    } else if (step == L"echo") {
      read_input([](std::string_view chunk) { write(STD_OUTPUT_HANDLE, chunk); });
    } else if (step == L"count") {
      unsigned long long total = 0;
      read_input([&total](std::string_view chunk) { total += chunk.size(); });
      write(STD_OUTPUT_HANDLE, std::to_string(total));
    } else if (step == L"swallow") {
      swallower = std::thread([] { read_input([](std::string_view) {}); });
    } else if (step == L"flood") {
      const std::string mebibyte(1u << 20, 'x');
      const long turns = std::wcstol(operand().c_str(), nullptr, 10);
      for (long turn = 0; turn < turns; ++turn) {
        write(STD_OUTPUT_HANDLE, mebibyte);
        write(STD_ERROR_HANDLE, mebibyte);
      }
    } else if (step == L"env") {
      const std::wstring name = operand();
      const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
      if (size == 0) {
        write(STD_OUTPUT_HANDLE, "<unset>\n");
      } else {
        std::wstring value(size, L'\0');
        value.resize(::GetEnvironmentVariableW(name.c_str(), value.data(), size));
        write(STD_OUTPUT_HANDLE, to_utf8(value) + "\n");
      }
    } else if (step == L"sleep") {
      ::Sleep(static_cast<DWORD>(std::wcstoul(operand().c_str(), nullptr, 10)));
    } else if (step == L"spawn") {
      const long count = std::wcstol(operand().c_str(), nullptr, 10);
      std::vector<std::wstring> steps;
      for (long n = 0; n < count; ++n) steps.push_back(operand());
      spawn(steps);
    } else if (step == L"exit") {
      const std::wstring code = operand();
      if (swallower.joinable()) swallower.join();
      ::ExitProcess(static_cast<UINT>(std::wcstoll(code.c_str(), nullptr, 10)));
    } else {
      write(STD_ERROR_HANDLE, "win_child: unknown step\n");
      return 93;
    }
  }
  if (swallower.joinable()) swallower.join();
  return 0;
}
