// Windows children: CreateProcessW with an explicit list of inherited handles, started
// suspended so that they join their jobs before they run.
#include "platform/spawn_win32.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/command_line_win32.h"
#include "platform/scope_hold.h"
#include "platform/throw_os.h"
#include "platform/utf16_win32.h"

namespace nerb::platform::native {
namespace {

using win32::to_utf8;
using win32::to_wide;

}  // namespace

namespace {

// The deleter that start() gives the shared pointer, run when the last holder lets go of the
// child.
void release(Process* process) noexcept {
  delete process;
}

// The suite's own standard input for a direct launch, or the null device where it has none.
Handle inheritable_stdin() {
  const HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE copy = nullptr;
  // The duplicate is inheritable (the TRUE) while the suite's own handle keeps its flags. Having
  // no standard input shows as null and a failed lookup as INVALID_HANDLE_VALUE; both fall through
  // to the null device, as does a failed duplication.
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
  // Checked up front because to_wide would replace bad bytes with U+FFFD without an error, and the
  // child would get altered text.
  if (!win32::converts_to_wide(text)) {
    throw OsError("cannot start the child: " + what +
                  " is not valid UTF-8, and Windows passes only Unicode text to a child");
  }
}

// Owns the attribute list that names the handles a child may inherit.
class HandleListAttribute {
 public:
  explicit HandleListAttribute(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    // The first call only asks for the size: with no list to fill it fails by design, so its
    // result is not looked at.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      throw_last("could not prepare the child's handle list");
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      // Read before the list is deleted, as that call may overwrite the last error. The destructor
      // does not run when a constructor throws, so the list is deleted here.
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
  if (hold != nullptr) hold_child(*hold, *child, spec);
  if (child->job.valid() && !::AssignProcessToJobObject(handle_of(child->job), info.hProcess)) {
    child->job.reset();
  }
  if (::ResumeThread(handle_of(thread)) == static_cast<DWORD>(-1)) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(info.hProcess, 1);
    throw_acquire("could not start " + to_utf8(program), static_cast<long>(error));
  }
  return child;
}

// With `block` false this is a poll: a zero timeout returns at once, and nullopt means the child
// is still running.
std::optional<ExitStatus> wait(Process& process, bool block) {
  const DWORD result = ::WaitForSingleObject(handle_of(process.process), block ? INFINITE : 0);
  if (result == WAIT_TIMEOUT) return std::nullopt;
  if (result != WAIT_OBJECT_0) throw_last("could not wait for the child");
  DWORD code = 0;
  if (!::GetExitCodeProcess(handle_of(process.process), &code)) {
    throw_last("could not read the child's exit code");
  }
  ExitStatus status;
  // Codes with the top bit set turn negative: 0xC0000005, an access violation, becomes
  // -1073741819.
  status.code = static_cast<std::int32_t>(code);
  return status;
}

// Anything but a timeout counts as ended, a failed wait included.
bool has_exited(Process& process) noexcept {
  return ::WaitForSingleObject(handle_of(process.process), 0) != WAIT_TIMEOUT;
}

ProcessIdentity identity_of(const Process& process) noexcept {
  return ProcessIdentity{static_cast<std::int64_t>(process.pid), 0, start_mark_of(process.pid)};
}

// The job takes the child's descendants with it; the second call covers a child without a job and
// is otherwise redundant. Both give exit code 1, and failures are ignored.
void kill_tree(Process& process) noexcept {
  if (process.job.valid()) ::TerminateJobObject(handle_of(process.job), 1);
  ::TerminateProcess(handle_of(process.process), 1);
}

void stop_tree(Process&, bool) noexcept {}  // no Ctrl-Z to follow

}  // namespace nerb::platform::native
