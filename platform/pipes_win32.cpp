// Windows pipes, drained by a thread for each; the calling thread waits on the exit too.
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/exit_watch.h"
#include "platform/handle_win32.h"
#include "platform/pipes.h"
#include "platform/throw_os.h"

namespace nerb::platform::native {

// Both ends start out not inheritable; the child's end is handed over by the explicit
// handle list of its start only, so no other child can pick it up.
Pipe make_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 1u << 16)) {
    throw_acquire("could not create a pipe", static_cast<long>(::GetLastError()));
  }
  return Pipe{owned(read), owned(write)};
}

std::size_t read_some(Handle& pipe, std::span<char> buffer, const Wake* wake) {
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (size == 0) return 0;
  for (;;) {
    // An anonymous pipe cannot be waited on: what it holds is looked at between short waits
    // on the wake, and it is read only once something (or its end) is there.
    while (wake != nullptr && wake->watch.valid()) {
      DWORD available = 0;
      if (!::PeekNamedPipe(handle_of(pipe), nullptr, 0, nullptr, &available, nullptr)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
        throw_last("could not look into the child's pipe");
      }
      if (available > 0) break;
      if (::WaitForSingleObject(handle_of(wake->watch), 10) == WAIT_OBJECT_0) throw_woken();
    }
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

// Reads `pipe` to its end, handing each read to `feed`; a read error ends the stream like its
// end does.
void feed_to_end(HANDLE pipe, OutputFeed& feed) {
  std::vector<char> room(1u << 16);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(pipe, room.data(), static_cast<DWORD>(room.size()), &got, nullptr)) return;
    feed.take(std::string_view(room.data(), got));
  }
}

// Reads `pipe` to its end straight into the sink's free space; a read error ends the stream
// like its end does. Stops early, raising `passed`, when the sink passes its bound.
void read_to_end(HANDLE pipe, ByteBuffer& sink, const Wake& passed) {
  for (;;) {
    const std::span<char> room = sink.prepare(1u << 20);
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(room.size(), 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(pipe, room.data(), size, &got, nullptr)) {
      return;  // ERROR_BROKEN_PIPE: every writer has closed its end
    }
    sink.commit(got);
    if (sink.passed_bound()) {
      raise_wake(passed);
      return;
    }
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

Wake make_wake() {
  Handle event = owned(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) throw_last("could not create an event");
  return Wake{std::move(event), Handle()};
}

void raise_wake(const Wake& wake) noexcept {
  ::SetEvent(handle_of(wake.watch));
}

// A writer thread and a reader thread for each output; the calling thread waits for them
// and for the wake. Once the wake is raised it cancels the threads' blocking calls on the
// pipes (CancelIoEx reaches I/O that other threads of the process are blocked in), again
// and again until each has given up, since a thread may be just about to start its call.
// When a thread cannot be started, those already running are cancelled the same way.
void drain(const Feed* feed, Sink out, Sink err, const Wake* wake, const ExitWatch* exit) {
  std::exception_ptr failure;
  std::mutex failure_mutex;
  // Set by the last thread to finish.
  const Wake done = make_wake();
  // Set by a reader whose output passed its bound.
  const Wake passed = make_wake();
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
  Handle* const input = feed != nullptr ? &feed->pipe : nullptr;
  const std::string_view input_bytes = feed != nullptr ? feed->bytes : std::string_view();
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
  // The writer closes the input as soon as it is done, so that the child sees its end; the
  // lock keeps a cancel from reaching a handle being closed.
  std::mutex input_mutex;
  const auto cancel_all = [&] {
    for (Handle* pipe : {&out.pipe, &err.pipe}) {
      if (pipe->valid()) ::CancelIoEx(handle_of(*pipe), nullptr);
    }
    const std::lock_guard lock(input_mutex);
    if (input != nullptr && input->valid()) ::CancelIoEx(handle_of(*input), nullptr);
  };
  const auto cancel_until_done = [&] {
    while (::WaitForSingleObject(handle_of(done.watch), 5) != WAIT_OBJECT_0) cancel_all();
  };
  // A feed is told its end once its reader is done, however the drain ends.
  const auto close_all = [&] {
    if (input != nullptr) input->reset();
    for (Sink* sink : {&out, &err}) {
      sink->pipe.reset();
      if (sink->feed != nullptr) std::exchange(sink->feed, nullptr)->end();
    }
  };
  try {
    for (Sink* sink : {&out, &err}) {
      if (!sink->pipe.valid()) continue;
      if (sink->feed != nullptr) {
        start([sink] { feed_to_end(handle_of(sink->pipe), *sink->feed); });
      } else {
        start([sink, &passed] { read_to_end(handle_of(sink->pipe), sink->bytes, passed); });
      }
    }
    if (input != nullptr && input->valid()) {
      start([input, input_bytes, &input_mutex] {
        write_all(handle_of(*input), input_bytes);
        const std::lock_guard lock(input_mutex);
        input->reset();
      });
    }
  } catch (const std::system_error& error) {
    finished_one();
    cancel_until_done();
    for (std::thread& thread : threads) thread.join();
    close_all();
    throw OsError(std::string("could not start a thread to serve the child: ") + error.what());
  }
  finished_one();
  // Whichever comes first: every thread done, an output past its bound, the scope's wake;
  // the child's exit, last in the list, is stamped as it comes and then waited on no more.
  std::vector<HANDLE> events{handle_of(done.watch), handle_of(passed.watch)};
  const bool has_wake = wake != nullptr && wake->watch.valid();
  if (has_wake) events.push_back(handle_of(wake->watch));
  const Handle* exit_signal = exit != nullptr && !exit->stamped() ? exit->signal() : nullptr;
  if (exit_signal != nullptr) events.push_back(handle_of(*exit_signal));
  DWORD first = WAIT_FAILED;
  for (;;) {
    first =
        ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
    const DWORD last = WAIT_OBJECT_0 + static_cast<DWORD>(events.size() - 1);
    if (exit_signal == nullptr || first != last) break;
    exit->stamp();
    exit_signal = nullptr;
    events.pop_back();
  }
  const bool stopped_early = first != WAIT_OBJECT_0;
  if (stopped_early) cancel_until_done();
  for (std::thread& thread : threads) thread.join();
  close_all();
  if (has_wake && first == WAIT_OBJECT_0 + 2) throw_woken();
  for (const Sink* sink : {&out, &err}) {
    if (sink->bytes.passed_bound()) throw_bound_passed(*sink);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace nerb::platform::native
