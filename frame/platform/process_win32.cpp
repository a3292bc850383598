// Windows side of the process layer: CreateProcessW with an explicit list of inherited
// handles, a job object per scope, and pipes drained by threads.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the headers below need its types.
#include <sddl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "frame/platform/command_line_win32.h"
#include "frame/platform/process.h"

namespace nerb::platform {
namespace win32 {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
  }
  return text;
}

namespace {

// The C runtime's rules: backslashes are literal except before a double quote, where each
// pair stands for one backslash and an odd one escapes the quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += c;
    backslashes = 0;
  }
  // The closing quote must not be escaped by backslashes that end the argument.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& args) {
  // argv[0] is read up to the next quote with no escapes, and a path holds no quote.
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& arg : args) {
    line += L' ';
    append_argument(line, arg);
  }
  return line;
}

std::wstring environment_block(const std::vector<EnvVar>& vars) {
  std::vector<std::pair<std::wstring, std::wstring>> wide;
  wide.reserve(vars.size());
  for (const EnvVar& var : vars) wide.emplace_back(to_wide(var.name), to_wide(var.value));
  std::stable_sort(wide.begin(), wide.end(), [](const auto& a, const auto& b) {
    return ::CompareStringOrdinal(a.first.data(), static_cast<int>(a.first.size()), b.first.data(),
                                  static_cast<int>(b.first.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& [name, value] : wide) {
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  // An empty block still needs its two terminating zeros.
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace win32

namespace {

using win32::to_utf8;
using win32::to_wide;

std::string describe_error(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = to_utf8(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "unknown error" : text;
}

[[noreturn]] void throw_os(const std::string& what, DWORD error) {
  throw OsError(what + ": " + describe_error(error) + " (os error " + std::to_string(error) + ")");
}

// An owned kernel handle.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~OwnedHandle() { reset(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

struct Pipe {
  OwnedHandle read;
  OwnedHandle write;
};

// Both ends start out not inheritable; the child's end is handed over by the explicit
// handle list of its launch only, so no other child can pick it up.
Pipe make_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 1u << 16)) {
    throw_os("could not create a pipe", ::GetLastError());
  }
  return Pipe{OwnedHandle(read), OwnedHandle(write)};
}

// The suite's own standard input for a direct launch, or the null device where it has none.
OwnedHandle inheritable_stdin() {
  const HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE copy = nullptr;
  if (own != nullptr && own != INVALID_HANDLE_VALUE &&
      ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
    return OwnedHandle(copy);
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherit, OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) throw_os("could not open NUL", ::GetLastError());
  return OwnedHandle(null_device);
}

// Windows hands a child UTF-16 text only: bytes that are not UTF-8 cannot reach it unchanged.
void require_utf8(std::string_view text, const std::string& what) {
  if (text.empty()) return;
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0) == 0) {
    throw OsError("cannot start the child: " + what +
                  " is not valid UTF-8, and Windows passes only Unicode text to a child");
  }
}

thread_local ProcessScope* t_scope = nullptr;

}  // namespace

// ---- process scopes ----

struct ProcessScope::State {
  std::mutex mutex;
  bool ended = false;
  // Holds every child started in the scope and, since children start suspended and join it
  // before they run, everything they start. Null when no job could be made.
  OwnedHandle job;
  // Direct children not yet seen to end, with a handle of the scope's own.
  std::vector<std::pair<DWORD, OwnedHandle>> running;
};

ProcessScope::ProcessScope() : state_(std::make_unique<State>()) {
  state_->job = OwnedHandle(::CreateJobObjectW(nullptr, nullptr));
}

ProcessScope::~ProcessScope() = default;

void ProcessScope::end_all() noexcept {
  std::lock_guard lock(state_->mutex);
  state_->ended = true;
  if (state_->job.valid()) ::TerminateJobObject(state_->job.get(), 1);
  // Also each child itself, in case it could not join the job.
  for (const auto& entry : state_->running) ::TerminateProcess(entry.second.get(), 1);
}

std::size_t ProcessScope::running_count() noexcept {
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->running, [](const auto& entry) {
    return ::WaitForSingleObject(entry.second.get(), 0) != WAIT_TIMEOUT;
  });
  return state_->running.size();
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

void forget_in_scope(ProcessScope* scope, DWORD pid) {
  if (scope == nullptr) return;
  std::lock_guard lock(scope->state().mutex);
  std::erase_if(scope->state().running, [pid](const auto& entry) { return entry.first == pid; });
}

struct StartedChild {
  OwnedHandle process;
  DWORD pid = 0;
  OwnedHandle job;  // the child's own, nested in its scope's; null when it has none
};

// Owns the attribute list that names the handles a child may inherit.
class HandleListAttribute {
 public:
  explicit HandleListAttribute(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      throw_os("could not prepare the child's handle list", ::GetLastError());
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      const DWORD error = ::GetLastError();
      ::DeleteProcThreadAttributeList(list_);
      throw_os("could not prepare the child's handle list", error);
    }
  }
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;
  ~HandleListAttribute() { ::DeleteProcThreadAttributeList(list_); }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;  // must outlive the list, which points into it
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts `spec` with the given standard handles, which it inherits and nothing else, and
// records it in `scope`. The child starts suspended and joins the scope's job (and, with
// `own_job`, a job of its own nested in it) before it runs, so whatever it starts joins them
// too. The scope's lock is held across the start so that end_all() cannot miss it.
StartedChild start_child(const ProcessSpec& spec, const std::array<HANDLE, 3>& std_handles,
                         ProcessScope* scope, bool own_job) {
  const std::wstring program = spec.program.wstring();
  std::vector<std::wstring> args;
  args.reserve(spec.args.size());
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    require_utf8(spec.args[i], "argument " + std::to_string(i + 1));
    args.push_back(to_wide(spec.args[i]));
  }
  for (const EnvVar& var : spec.overrides) {
    require_utf8(var.name, "the name of a variable");
    require_utf8(var.value, "the value of " + var.name);
  }
  std::wstring line = win32::command_line(program, args);
  std::wstring environment = win32::environment_block(
      build_child_environment(current_environment(), spec.overrides, spec.removals));

  std::vector<HANDLE> inherited;
  for (const HANDLE handle : std_handles) {
    if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      throw_os("could not hand a standard stream to the child", ::GetLastError());
    }
    if (std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
      inherited.push_back(handle);
    }
  }
  const HandleListAttribute handle_list(std::move(inherited));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = std_handles[0];
  startup.StartupInfo.hStdOutput = std_handles[1];
  startup.StartupInfo.hStdError = std_handles[2];
  startup.lpAttributeList = handle_list.get();

  StartedChild child;
  if (own_job) child.job = OwnedHandle(::CreateJobObjectW(nullptr, nullptr));
  PROCESS_INFORMATION info{};
  {
    std::unique_lock<std::mutex> lock;
    if (scope != nullptr) {
      lock = std::unique_lock(scope->state().mutex);
      if (scope->state().ended) {
        throw OsError("the check was stopped before the child could start");
      }
    }
    if (!::CreateProcessW(
            program.c_str(), line.data(), nullptr, nullptr, TRUE,
            CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
            environment.data(), nullptr, &startup.StartupInfo, &info)) {
      throw_os("could not start " + to_utf8(program), ::GetLastError());
    }
    child.process = OwnedHandle(info.hProcess);
    child.pid = info.dwProcessId;
    // Without a job the child is still ended by its own handle; only its descendants escape.
    if (scope != nullptr && scope->state().job.valid()) {
      ::AssignProcessToJobObject(scope->state().job.get(), info.hProcess);
    }
    if (child.job.valid() && !::AssignProcessToJobObject(child.job.get(), info.hProcess)) {
      child.job.reset();
    }
    if (scope != nullptr) {
      HANDLE copy = nullptr;
      if (::DuplicateHandle(::GetCurrentProcess(), info.hProcess, ::GetCurrentProcess(), &copy, 0,
                            FALSE, DUPLICATE_SAME_ACCESS)) {
        scope->state().running.emplace_back(info.dwProcessId, OwnedHandle(copy));
      }
    }
  }
  const OwnedHandle thread(info.hThread);
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(child.process.get(), 1);
    forget_in_scope(scope, child.pid);
    throw_os("could not start " + to_utf8(program), error);
  }
  return child;
}

ExitStatus exit_status_of(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) {
    throw_os("could not read the child's exit code", ::GetLastError());
  }
  ExitStatus status;
  status.code = static_cast<std::int32_t>(code);
  return status;
}

// Waits for the child (blocking or not) and takes it out of its scope once it has ended.
std::optional<ExitStatus> wait_child(HANDLE process, DWORD pid, ProcessScope* scope, bool block) {
  const DWORD result = ::WaitForSingleObject(process, block ? INFINITE : 0);
  if (result == WAIT_TIMEOUT) return std::nullopt;
  if (result != WAIT_OBJECT_0) throw_os("could not wait for the child", ::GetLastError());
  const ExitStatus status = exit_status_of(process);
  forget_in_scope(scope, pid);
  return status;
}

// Reads `pipe` to its end; a read error ends the stream like its end does.
void read_to_end(HANDLE pipe, std::string& sink) {
  std::array<char, 65536> buffer;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return;  // ERROR_BROKEN_PIPE: every writer has closed its end
    }
    sink.append(buffer.data(), got);
  }
}

// Writes as much of `bytes` as the child takes; a child that closed its input or ended
// early just doesn't get the rest.
void write_all(HANDLE pipe, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(pipe, bytes.data(), chunk, &written, nullptr)) return;
    bytes.remove_prefix(written);
  }
}

// Feeds `input` (then closes it) and reads `out` and `err` to their ends, all at once: a
// writer thread, a reader thread for `err` and the calling thread for `out`, so no pipe can
// fill up and stall the child whatever it writes and in whatever order. When a thread
// cannot be started the child is ended so that the threads already running finish.
void drain(HANDLE child, OwnedHandle* input, std::string_view input_bytes, OwnedHandle& out,
           std::string& out_bytes, OwnedHandle& err, std::string& err_bytes) {
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto guarded = [&](auto&& work) {
    return [&failure, &failure_mutex, work]() mutable {
      try {
        work();
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
    };
  };
  std::thread writer;
  std::thread err_reader;
  try {
    if (err.valid()) {
      err_reader = std::thread(guarded([&err, &err_bytes] {
        read_to_end(err.get(), err_bytes);
        err.reset();
      }));
    }
    if (input != nullptr && input->valid()) {
      if (input_bytes.empty()) {
        input->reset();
      } else {
        writer = std::thread(guarded([input, input_bytes] {
          write_all(input->get(), input_bytes);
          input->reset();
        }));
      }
    }
  } catch (const std::system_error& error) {
    ::TerminateProcess(child, 1);
    if (input != nullptr) input->reset();
    if (err_reader.joinable()) err_reader.join();
    throw OsError(std::string("could not start a thread to serve the child: ") + error.what());
  }
  guarded([&out, &out_bytes] {
    if (out.valid()) read_to_end(out.get(), out_bytes);
    out.reset();
  })();
  if (writer.joinable()) writer.join();
  if (err_reader.joinable()) err_reader.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

// ---- environment ----

std::vector<EnvVar> current_environment() {
  std::vector<EnvVar> vars;
  wchar_t* const block = ::GetEnvironmentStringsW();
  if (block == nullptr) return vars;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    entry += text.size() + 1;
    // Names may start with '=' (the per-drive current directories, "=C:=C:\...").
    const std::size_t eq = text.find(L'=', 1);
    if (eq == std::wstring_view::npos) continue;
    vars.push_back({to_utf8(text.substr(0, eq)), to_utf8(text.substr(eq + 1))});
  }
  ::FreeEnvironmentStringsW(block);
  return vars;
}

// ---- exit status ----

std::string ExitStatus::describe() const {
  return "exit code: " + std::to_string(code);
}

// ---- run to completion ----

ProcessOutput run_to_completion(const ProcessSpec& spec,
                                const std::optional<std::string>& stdin_bytes) {
  Pipe input = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  ProcessScope* scope = ProcessScope::current();
  const StartedChild child = start_child(spec, {input.read.get(), out.write.get(), err.write.get()},
                                         scope, /*own_job=*/false);
  input.read.reset();
  out.write.reset();
  err.write.reset();

  ProcessOutput output;
  try {
    drain(child.process.get(), &input.write,
          stdin_bytes ? std::string_view(*stdin_bytes) : std::string_view(), out.read, output.out,
          err.read, output.err);
  } catch (...) {
    ::TerminateProcess(child.process.get(), 1);
    ::WaitForSingleObject(child.process.get(), INFINITE);
    forget_in_scope(scope, child.pid);
    throw;
  }
  output.status = *wait_child(child.process.get(), child.pid, scope, true);
  return output;
}

// ---- pipes ----

struct ReadPipe::Handle {
  OwnedHandle pipe;
};

ReadPipe::ReadPipe(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ReadPipe::ReadPipe(ReadPipe&&) noexcept = default;
ReadPipe& ReadPipe::operator=(ReadPipe&&) noexcept = default;
ReadPipe::~ReadPipe() = default;

std::size_t ReadPipe::read_some(std::span<char> buffer) {
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (size == 0) return 0;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle_->pipe.get(), buffer.data(), size, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE) return 0;
      throw_os("could not read from the child", error);
    }
    // A zero-byte write by the child reads as zero bytes without being the end.
    if (got > 0) return got;
  }
}

// ---- direct launches ----

struct Child::State {
  OwnedHandle process;
  DWORD pid = 0;
  OwnedHandle job;
  bool reaped = false;
  ProcessScope* scope = nullptr;
  std::optional<OwnedHandle> out;
  std::optional<OwnedHandle> err;
};

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

Child Child::spawn(const ProcessSpec& spec) {
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  const OwnedHandle input = inheritable_stdin();
  auto state = std::make_unique<State>();
  state->scope = ProcessScope::current();
  StartedChild child = start_child(spec, {input.get(), out.write.get(), err.write.get()},
                                   state->scope, /*own_job=*/true);
  state->process = std::move(child.process);
  state->pid = child.pid;
  state->job = std::move(child.job);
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
  auto status = wait_child(state_->process.get(), state_->pid, state_->scope, false);
  if (status) state_->reaped = true;
  return status;
}

ExitStatus Child::wait() {
  if (state_->reaped) throw OsError("the child has already been waited for");
  const ExitStatus status = *wait_child(state_->process.get(), state_->pid, state_->scope, true);
  state_->reaped = true;
  return status;
}

void Child::terminate() noexcept {
  if (state_->reaped) return;
  if (state_->job.valid()) ::TerminateJobObject(state_->job.get(), 1);
  ::TerminateProcess(state_->process.get(), 1);
}

ProcessOutput Child::wait_with_output() {
  ProcessOutput output;
  OwnedHandle no_out;
  OwnedHandle no_err;
  drain(state_->process.get(), nullptr, {}, state_->out ? *state_->out : no_out, output.out,
        state_->err ? *state_->err : no_err, output.err);
  state_->out.reset();
  state_->err.reset();
  output.status = wait();
  return output;
}

// ---- temporary directories ----

namespace {

// A descriptor that gives the current user, and nobody else, full access to the directory and
// everything created in it. Null when it cannot be made; the directory then gets the
// defaults of the temporary folder, which is the user's own.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    const OwnedHandle owned_token(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) return;
    wchar_t* sid_text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid,
                                  &sid_text)) {
      return;
    }
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")";
    ::LocalFree(sid_text);
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr);
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  ~OwnerOnlySecurity() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  SECURITY_ATTRIBUTES* attributes() {
    if (descriptor_ == nullptr) return nullptr;
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE};
    return &attributes_;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

std::wstring random_suffix(std::mt19937_64& random) {
  static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 2);
  std::wstring suffix;
  for (int i = 0; i < 10; ++i) suffix += kAlphabet[pick(random)];
  return suffix;
}

std::mt19937_64 seeded_random() {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  std::random_device device;
  std::seed_seq seed{device(), device(), static_cast<unsigned>(counter.LowPart),
                     static_cast<unsigned>(::GetCurrentProcessId()),
                     static_cast<unsigned>(::GetCurrentThreadId())};
  return std::mt19937_64(seed);
}

// The form of `path` that escapes the length limit of plain paths, for absolute drive paths.
std::wstring long_form(const std::filesystem::path& path) {
  std::wstring text = path.wstring();
  std::replace(text.begin(), text.end(), L'/', L'\\');
  if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\') return L"\\\\?\\" + text;
  return text;
}

void remove_entry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A junction or a directory link is removed as itself; what it points to is never entered.
  if (directory && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        remove_entry(path + L"\\" + found.cFileName, found.dwFileAttributes);
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
  }
  if (directory) {
    ::RemoveDirectoryW(path.c_str());
  } else {
    ::DeleteFileW(path.c_str());
  }
}

}  // namespace

TempDir TempDir::create(const std::string& prefix) {
  std::array<wchar_t, MAX_PATH + 2> base{};
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(base.size()), base.data());
  if (length == 0 || length >= base.size()) {
    throw_os("no temporary directory", length == 0 ? ::GetLastError() : ERROR_BUFFER_OVERFLOW);
  }
  const std::filesystem::path folder(std::wstring(base.data(), length));
  OwnerOnlySecurity security;
  std::mt19937_64 random = seeded_random();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = folder / (to_wide(prefix) + random_suffix(random));
    if (::CreateDirectoryW(path.c_str(), security.attributes())) return TempDir(std::move(path));
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      throw_os("could not create " + to_utf8(path.wstring()), error);
    }
  }
  throw OsError("could not find a free name for a temporary directory in " +
                to_utf8(folder.wstring()));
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
  try {
    const std::wstring path = long_form(dir);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) remove_entry(path, attributes);
  } catch (...) {
    // Out of memory for a path: the tree stays, as with any other removal error.
  }
}

// ---- process-wide ----

void prepare_process() {
  // A child that crashes ends with its exception code instead of waiting on an error dialog;
  // children inherit the mode.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

bool stdout_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace nerb::platform
