// Pipes to and from a child, the wake that stops reading them, and the drain that serves
// them all at once. Internal to the platform layer; implemented in pipes.cpp, pipes_posix.cpp
// or pipes_win32.cpp, and (POSIX) pipe_making_linux.cpp or pipe_making_portable.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/byte_buffer.h"
#include "platform/handle.h"
#include "platform/os_error.h"
#include "platform/process.h"

namespace nerb::platform::native {

class ExitWatch;

struct Pipe {
  Handle read;
  Handle write;
};

// A pipe whose ends no child inherits unless a start hands one over as a standard stream.
// Throws OsError.
Pipe make_pipe();

// A signal that stays raised once raised: a drain given it stops when it is raised. `watch`
// is what a drain waits on; `raise` is what is written to raise it, where that is a handle
// of its own (a self-pipe), and none where one handle does both (an eventfd, an event).
struct Wake {
  Handle watch;
  Handle raise;
};
// Throws OsError.
Wake make_wake();
void raise_wake(const Wake& wake) noexcept;

// Blocks for at least one byte; 0 at the end of the stream. When `wake` (may be null) is
// raised it stops waiting, whoever still holds the pipe, and throws Woken; what the pipe
// already holds, and its end, are still read. Throws OsError.
struct Wake;
std::size_t read_some(Handle& pipe, std::span<char> buffer, const Wake* wake);

// A child's input: the pipe (closed once `bytes` are written, or at once when there are
// none) and what to write to it.
struct Feed {
  Handle& pipe;
  std::string_view bytes;
};
// One of a child's outputs: the pipe (may be invalid: nothing to read), where its bytes go
// (the buffer's bound, if any, ends the drain when passed) and what to call the stream.
// With a `feed`, the bytes go to it as they come instead, and `bytes` is only the room they
// are read into; the drain tells it the end once the pipe is closed, whatever closed it.
struct Sink {
  Handle& pipe;
  ByteBuffer& bytes;
  std::string_view name = "output";
  OutputFeed* feed = nullptr;
};

// Writes the feed (may be null) and reads both sinks to their ends, all at once, so that no
// pipe can fill up and stall the child. Every pipe is closed when it returns. When `wake`
// (may be null) is raised it stops reading and writing, whoever still holds the pipes, and
// throws Woken; when a sink passes its bound it stops likewise and throws BoundPassed.
// With `exit` (may be null) watched by signal, the same wait stamps the child's exit the
// moment it comes. Throws OsError; the caller then ends the child.
void drain(const Feed* input, Sink out, Sink err, const Wake* wake,
           const ExitWatch* exit = nullptr);

// What a drain throws when its wake was raised: given up because its scope was ended.
struct Woken : OsError {
  using OsError::OsError;
};
[[noreturn]] void throw_woken();

// What a drain throws when an output passed the bound of its buffer: the child wrote more
// than is kept of one stream.
struct BoundPassed : OsError {
  using OsError::OsError;
};
[[noreturn]] void throw_bound_passed(const Sink& sink);

}  // namespace nerb::platform::native
