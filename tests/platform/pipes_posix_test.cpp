// The drain of a child's pipes, stopped by its scope's wake (POSIX).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

#include "platform/pipes.h"

namespace nerb::platform::native {
namespace {

void send(const Handle& pipe, std::string_view bytes) {
  ASSERT_EQ(::write(static_cast<int>(pipe.get()), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
}

// What a child wrote before its scope was ended is kept, though something still holds the
// pipes open and the wake is already raised when the drain first looks.
TEST(DrainPosix, KeepsWhatThePipesHoldWhenTheWakeComes) {
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  send(out.write, "written before the end\n");
  send(err.write, "a warning\n");
  const Wake wake = make_wake();
  raise_wake(wake);
  ByteBuffer out_bytes;
  ByteBuffer err_bytes;
  EXPECT_THROW(drain(nullptr, {out.read, out_bytes, "standard output"},
                     {err.read, err_bytes, "standard error"}, &wake),
               Woken);
  EXPECT_EQ(out_bytes.view(), "written before the end\n");
  EXPECT_EQ(err_bytes.view(), "a warning\n");
  EXPECT_FALSE(out.read.valid());
  EXPECT_FALSE(err.read.valid());
}

}  // namespace
}  // namespace nerb::platform::native
