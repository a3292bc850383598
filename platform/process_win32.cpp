// Windows primitives of the process layer: CreateProcessW with an explicit list of inherited
// handles, job objects, and pipes drained by threads.
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/command_line_win32.h"
#include "platform/native_process.h"
#include "platform/utf16_win32.h"
#include "platform/win32_api.h"

namespace nerb::platform {
namespace native {
namespace {

using win32::to_utf8;
using win32::to_wide;

HANDLE handle_of(const Handle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

// A null handle, which some calls return for "none", is kept as no handle at all.
Handle owned(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Handle();
  return Handle(reinterpret_cast<std::intptr_t>(handle));
}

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

[[noreturn]] void throw_last(const std::string& what) {
  throw_os(what, static_cast<long>(::GetLastError()));
}

}  // namespace

void throw_os(const std::string& what, long error) {
  const auto code = static_cast<DWORD>(error);
  throw OsError(what + ": " + describe_error(code) + " (os error " + std::to_string(code) + ")");
}

void Handle::reset() noexcept {
  if (raw_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(raw_));
  raw_ = kNone;
}

// Both ends start out not inheritable; the child's end is handed over by the explicit
// handle list of its start only, so no other child can pick it up.
Pipe make_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 1u << 16)) throw_last("could not create a pipe");
  return Pipe{owned(read), owned(write)};
}

// ---- scope holds: a job object ----

struct ScopeHold {
  Handle job;
};

void ScopeHoldDeleter::operator()(ScopeHold* hold) const noexcept {
  delete hold;
}

// Null when no job can be made: each child is then still ended by its own handle, and only
// its descendants escape. The job's limits never allow a breakaway (neither
// JOB_OBJECT_LIMIT_BREAKAWAY_OK nor JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK), so nothing a child
// starts can leave it; and closing the job's last handle, which the suite holds until it
// ends, ends whatever is still in it, even when the suite itself is killed.
ScopeHoldPtr open_scope_hold() {
  Handle job = owned(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(handle_of(job), JobObjectExtendedLimitInformation, &limits,
                            sizeof(limits));
  return ScopeHoldPtr(new ScopeHold{std::move(job)});
}

namespace {

std::optional<std::size_t> active_in_job(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof(accounting), nullptr)) {
    return std::nullopt;
  }
  return accounting.ActiveProcesses;
}

}  // namespace

void end_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return;
  ::TerminateJobObject(handle_of(hold->job), 1);
  // Termination is asynchronous: give it a short while to finish.
  for (int pass = 0; pass < 200; ++pass) {
    const auto active = active_in_job(handle_of(hold->job));
    if (!active || *active == 0) break;
    ::Sleep(5);
  }
}

std::optional<std::size_t> count_in_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return std::nullopt;
  return active_in_job(handle_of(hold->job));
}

std::size_t end_unclaimed(std::span<ScopeHold* const>) noexcept {
  return 0;
}

// ---- children ----

struct Process {
  Handle process;
  DWORD pid = 0;
  Handle job;  // the child's own, nested in its scope's; none when it has none
};

namespace {

void release(Process* process) noexcept {
  delete process;
}

// The suite's own standard input for a direct launch, or the null device where it has none.
Handle inheritable_stdin() {
  const HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE copy = nullptr;
  if (own != nullptr && own != INVALID_HANDLE_VALUE &&
      ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
    return owned(copy);
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherit, OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) throw_last("could not open NUL");
  return owned(null_device);
}

// Windows hands a child UTF-16 text only: bytes that are not UTF-8 cannot reach it unchanged.
void require_utf8(std::string_view text, const std::string& what) {
  if (!win32::converts_to_wide(text)) {
    throw OsError("cannot start the child: " + what +
                  " is not valid UTF-8, and Windows passes only Unicode text to a child");
  }
}

// Owns the attribute list that names the handles a child may inherit.
class HandleListAttribute {
 public:
  explicit HandleListAttribute(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      throw_last("could not prepare the child's handle list");
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      const DWORD error = ::GetLastError();
      ::DeleteProcThreadAttributeList(list_);
      throw_os("could not prepare the child's handle list", static_cast<long>(error));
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

}  // namespace

// The child starts suspended and joins the hold's job (and, with `own_job`, a job of its own
// nested in it) before it runs, so whatever it starts joins them too.
std::shared_ptr<Process> start(const ProcessSpec& spec, const Stdio& stdio, ScopeHold* hold,
                               bool own_job) {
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

  const Handle input = stdio.in == Handle::kNone ? inheritable_stdin() : Handle();
  const std::array<HANDLE, 3> std_handles{
      input.valid() ? handle_of(input) : reinterpret_cast<HANDLE>(stdio.in),
      reinterpret_cast<HANDLE>(stdio.out), reinterpret_cast<HANDLE>(stdio.err)};
  std::vector<HANDLE> inherited;
  for (const HANDLE handle : std_handles) {
    if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      throw_last("could not hand a standard stream to the child");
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

  std::shared_ptr<Process> child(new Process, release);
  if (own_job) child->job = owned(::CreateJobObjectW(nullptr, nullptr));
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(
          program.c_str(), line.data(), nullptr, nullptr, TRUE,
          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
          environment.data(), nullptr, &startup.StartupInfo, &info)) {
    throw_last("could not start " + to_utf8(program));
  }
  child->process = owned(info.hProcess);
  child->pid = info.dwProcessId;
  const Handle thread = owned(info.hThread);
  if (hold != nullptr) ::AssignProcessToJobObject(handle_of(hold->job), info.hProcess);
  if (child->job.valid() && !::AssignProcessToJobObject(handle_of(child->job), info.hProcess)) {
    child->job.reset();
  }
  if (::ResumeThread(handle_of(thread)) == static_cast<DWORD>(-1)) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(info.hProcess, 1);
    throw_os("could not start " + to_utf8(program), static_cast<long>(error));
  }
  return child;
}

std::optional<ExitStatus> wait(Process& process, bool block) {
  const DWORD result = ::WaitForSingleObject(handle_of(process.process), block ? INFINITE : 0);
  if (result == WAIT_TIMEOUT) return std::nullopt;
  if (result != WAIT_OBJECT_0) throw_last("could not wait for the child");
  DWORD code = 0;
  if (!::GetExitCodeProcess(handle_of(process.process), &code)) {
    throw_last("could not read the child's exit code");
  }
  ExitStatus status;
  status.code = static_cast<std::int32_t>(code);
  return status;
}

bool has_exited(Process& process) noexcept {
  return ::WaitForSingleObject(handle_of(process.process), 0) != WAIT_TIMEOUT;
}

void kill_tree(Process& process) noexcept {
  if (process.job.valid()) ::TerminateJobObject(handle_of(process.job), 1);
  ::TerminateProcess(handle_of(process.process), 1);
}

// ---- pipes ----

std::size_t read_some(Handle& pipe, std::span<char> buffer) {
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (size == 0) return 0;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle_of(pipe), buffer.data(), size, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE) return 0;
      throw_os("could not read from the child", static_cast<long>(error));
    }
    // A zero-byte write by the child reads as zero bytes without being the end.
    if (got > 0) return got;
  }
}

namespace {

// Reads `pipe` to its end; a read error ends the stream like its end does.
// Reads `pipe` to its end straight into the sink's free space; a read error ends the stream
// like its end does.
void read_to_end(HANDLE pipe, ByteBuffer& sink) {
  for (;;) {
    const std::span<char> room = sink.prepare(1u << 20);
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(room.size(), 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(pipe, room.data(), size, &got, nullptr)) {
      return;  // ERROR_BROKEN_PIPE: every writer has closed its end
    }
    sink.commit(got);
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

}  // namespace

Handle make_wake() {
  Handle event = owned(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) throw_last("could not create an event");
  return event;
}

void raise_wake(const Handle& wake) noexcept {
  ::SetEvent(handle_of(wake));
}

// A writer thread and a reader thread for each output; the calling thread waits for them
// and for the wake. Once the wake is raised it cancels the threads' blocking calls on the
// pipes (CancelIoEx reaches I/O that other threads of the process are blocked in), again
// and again until each has given up, since a thread may be just about to start its call.
// When a thread cannot be started the child is ended so that the threads already running
// finish.
void drain(Process& process, Handle* input, std::string_view input_bytes, Handle& out,
           ByteBuffer& out_bytes, Handle& err, ByteBuffer& err_bytes, const Handle* wake) {
  std::exception_ptr failure;
  std::mutex failure_mutex;
  // Set by the last thread to finish.
  const Handle done = make_wake();
  std::atomic<int> running{1};  // one for the calling thread until every thread is started
  const auto finished_one = [&running, &done] {
    if (running.fetch_sub(1) == 1) raise_wake(done);
  };
  const auto guarded = [&](auto&& work) {
    return [&failure, &failure_mutex, &finished_one, work]() mutable {
      try {
        work();
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
      finished_one();
    };
  };
  if (input != nullptr && input->valid() && input_bytes.empty()) input->reset();
  std::vector<std::thread> threads;
  const auto start = [&](auto&& work) {
    running.fetch_add(1);
    try {
      threads.emplace_back(guarded(work));
    } catch (...) {
      running.fetch_sub(1);
      throw;
    }
  };
  const std::array<Handle*, 3> pipes{input, &out, &err};
  const auto cancel_all = [&] {
    for (Handle* pipe : pipes) {
      if (pipe != nullptr && pipe->valid()) ::CancelIoEx(handle_of(*pipe), nullptr);
    }
  };
  try {
    if (out.valid()) start([&out, &out_bytes] { read_to_end(handle_of(out), out_bytes); });
    if (err.valid()) start([&err, &err_bytes] { read_to_end(handle_of(err), err_bytes); });
    if (input != nullptr && input->valid()) {
      start([input, input_bytes] { write_all(handle_of(*input), input_bytes); });
    }
  } catch (const std::system_error& error) {
    kill_tree(process);
    for (std::thread& thread : threads) thread.join();
    if (input != nullptr) input->reset();
    throw OsError(std::string("could not start a thread to serve the child: ") + error.what());
  }
  finished_one();
  bool woken = false;
  if (wake != nullptr && wake->valid()) {
    const std::array<HANDLE, 2> events{handle_of(done), handle_of(*wake)};
    woken = ::WaitForMultipleObjects(2, events.data(), FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
  }
  if (woken) {
    while (::WaitForSingleObject(handle_of(done), 5) != WAIT_OBJECT_0) cancel_all();
  } else {
    ::WaitForSingleObject(handle_of(done), INFINITE);
  }
  for (std::thread& thread : threads) thread.join();
  if (input != nullptr) input->reset();
  out.reset();
  err.reset();
  if (woken) throw_woken();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace native

// ---- the public pieces that differ ----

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
    vars.push_back({win32::to_utf8(text.substr(0, eq)), win32::to_utf8(text.substr(eq + 1))});
  }
  ::FreeEnvironmentStringsW(block);
  return vars;
}

std::string ExitStatus::describe() const {
  return "exit code: " + std::to_string(code);
}

void prepare_process() {
  // A child that crashes ends with its exception code instead of waiting on an error dialog;
  // children inherit the mode.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace nerb::platform
