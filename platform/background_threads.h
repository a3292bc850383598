// Threads that outlive the call that started them (a receiver's drain, an exit watch): each
// holds a mark while it runs, so that the process can wait for them before it exits instead
// of ending while they still touch what it is tearing down.
#pragma once

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace nerb::platform {

// Counts one background thread from its making (before the thread starts, so that no wait
// can miss it) to its destruction (the thread's last act). Move it into the thread's body.
class BackgroundMark {
 public:
  BackgroundMark();
  BackgroundMark(BackgroundMark&& other) noexcept;
  BackgroundMark& operator=(BackgroundMark&&) = delete;
  BackgroundMark(const BackgroundMark&) = delete;
  BackgroundMark& operator=(const BackgroundMark&) = delete;
  ~BackgroundMark();

 private:
  bool counted_ = true;
};

// Starts `body` on a detached thread that holds a mark until `body`, and everything it
// captured, is gone: what the thread lets go of last (a child, which lets go of the orphan
// registry) is let go of before any wait for the threads can return. Throws std::system_error
// when no thread can be made.
template <typename Body>
void start_background_thread(Body body) {
  std::thread([mark = BackgroundMark(), held = std::optional<Body>(std::move(body))]() mutable {
    (*held)();
    held.reset();  // before the mark, whatever order the closure's members go in
  }).detach();
}

// Waits until every marked thread has ended, `most` at the longest; whether they all had.
bool wait_for_background_threads(std::chrono::milliseconds most) noexcept;

}  // namespace nerb::platform
