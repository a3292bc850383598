// Pipes served by one poll() loop, which waits on the child's exit signal too.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/exit_watch.h"
#include "platform/pipes.h"
#include "platform/throw_os.h"

namespace nerb::platform::native {
namespace {

// The least free space a read into a capture is given, more than a full pipe holds.
constexpr std::size_t kReadSize = 1u << 17;

int fd_of(const Handle& handle) {
  return static_cast<int>(handle.get());
}

// Closes the sink's pipe and tells its feed, if it has one, that the stream has ended.
void end_stream(Sink& sink) noexcept {
  sink.pipe.reset();
  if (sink.feed != nullptr) std::exchange(sink.feed, nullptr)->end();
}

// Reads straight into the sink's free space: no bounce buffer, no second copy. A feed is
// handed the bytes from there, and the room is used again.
// Returns how many bytes came.
std::size_t append_available(Sink& sink) {
  const std::span<char> room = sink.bytes.prepare(kReadSize);
  const ssize_t n = ::read(fd_of(sink.pipe), room.data(), room.size());
  if (n > 0) {
    const auto got = static_cast<std::size_t>(n);
    if (sink.feed != nullptr) {
      sink.feed->take(std::string_view(room.data(), got));
    } else {
      sink.bytes.commit(got);
    }
    return got;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) end_stream(sink);
  return 0;
}

// Tells the feeds of both sinks their end however the drain leaves, closing what is open.
struct EndsStreams {
  Sink& out;
  Sink& err;
  ~EndsStreams() {
    end_stream(out);
    end_stream(err);
  }
};

// Reads what the pipe holds now without waiting for more, at most about what a pipe can hold
// (a child still writing could otherwise keep it going): the bytes already sent are kept
// when the reading has to stop.
void append_what_is_there(Sink& sink) {
  if (!sink.pipe.valid()) return;
  const int fd = fd_of(sink.pipe);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (int read = 0; read < 8 && sink.pipe.valid(); ++read) {
    if (append_available(sink) == 0) return;  // empty for now, or at its end
  }
}

// Writes what the pipe takes now; closes it when all is written or the child is gone (a
// child that closed its input or ended early just doesn't get the rest).
void write_available(const Feed& input, std::size_t& written) {
  const std::size_t chunk = std::min<std::size_t>(input.bytes.size() - written, 65536);
  const ssize_t n = ::write(fd_of(input.pipe), input.bytes.data() + written, chunk);
  if (n > 0) written += static_cast<std::size_t>(n);
  if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.bytes.size()) {
    input.pipe.reset();
  }
}

}  // namespace

std::size_t read_some(Handle& pipe, std::span<char> buffer, const Wake* wake) {
  for (;;) {
    if (wake != nullptr && wake->watch.valid()) {
      std::array<pollfd, 2> fds{pollfd{fd_of(pipe), POLLIN, 0},
                                pollfd{fd_of(wake->watch), POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        throw_os("could not poll the child's pipe", errno);
      }
      // What is there to read (or the end) still comes first; only a wait stops.
      if (fds[0].revents == 0) {
        if (fds[1].revents != 0) throw_woken();
        continue;
      }
    }
    const ssize_t n = ::read(fd_of(pipe), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_os("could not read from the child", errno);
  }
}

void drain(const Feed* input, Sink out, Sink err, const Wake* wake, const ExitWatch* exit) {
  const EndsStreams ends{out, err};
  // The exit is waited on until it is seen, by this loop or its owner.
  const Handle* exit_signal = exit != nullptr && !exit->stamped() ? exit->signal() : nullptr;
  std::size_t written = 0;
  if (input != nullptr && input->pipe.valid()) {
    if (input->bytes.empty()) {
      input->pipe.reset();
    } else {
      const int fd = fd_of(input->pipe);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  const auto feeding = [input] { return input != nullptr && input->pipe.valid(); };
  while (feeding() || out.pipe.valid() || err.pipe.valid()) {
    // At most: the exit, the wake, the input and both outputs; what each entry serves.
    enum class Role { exit, wake, input, out, err };
    std::array<pollfd, 5> fds{};
    std::array<Role, 5> roles{};
    nfds_t count = 0;
    const auto watch = [&](const Handle& handle, short events, Role role) {
      fds[count] = {fd_of(handle), events, 0};
      roles[count++] = role;
    };
    // The exit first: seen in the same wait as the wake, it was before the stop.
    if (exit_signal != nullptr) watch(*exit_signal, POLLIN, Role::exit);
    if (wake != nullptr && wake->watch.valid()) watch(wake->watch, POLLIN, Role::wake);
    if (feeding()) watch(input->pipe, POLLOUT, Role::input);
    if (out.pipe.valid()) watch(out.pipe, POLLIN, Role::out);
    if (err.pipe.valid()) watch(err.pipe, POLLIN, Role::err);
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      throw_os("could not poll the child's pipes", errno);
    }
    const auto close_all = [&] {
      if (input != nullptr) input->pipe.reset();
      end_stream(out);
      end_stream(err);
    };
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      switch (roles[i]) {
        case Role::wake:
          // Whoever still holds the pipes, the reading stops here, with what they hold.
          append_what_is_there(out);
          append_what_is_there(err);
          close_all();
          throw_woken();
        case Role::exit:
          // Seen as it comes, whatever still holds the pipes; it stays ready, so once is all.
          exit->stamp();
          exit_signal = nullptr;
          break;
        case Role::input:
          write_available(*input, written);
          break;
        case Role::out:
          append_available(out);
          break;
        case Role::err:
          append_available(err);
          break;
      }
    }
    // An output that passed its bound ends the drain: the child writes more than is kept.
    for (const Sink* sink : {&out, &err}) {
      if (sink->bytes.passed_bound()) {
        close_all();
        throw_bound_passed(*sink);
      }
    }
  }
}

}  // namespace nerb::platform::native
