// The output reader against real children: what reaches the capture buffer, line by line.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "frame/line_capture.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

namespace nerb::frame {
namespace {

using platform::Child;
using platform::ProcessSpec;
using platform::ReadPipe;

struct ReaderCase {
  const char* name;
  std::string written;    // what the child writes on its standard output
  std::string captured;   // what the capture buffer must hold afterwards
  std::size_t bound = 0;  // of the capture buffer; 0: none
  bool passes_bound = false;
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
  *os << c.name;
}

// A long run that puts the byte after it at the edge of the reader's buffer.
std::string fill_to_buffer_edge() {
  return std::string(LineReader::kBufferSize - 1, 'a');
}

const ReaderCase kCases[] = {
    {"no_output", "", ""},
    {"line_feeds", "one\ntwo\n", "one\ntwo\n"},
    {"crlf_becomes_lf", "one\r\ntwo\r\n", "one\ntwo\n"},
    {"lone_cr_inside_line_stays", "a\rb\n", "a\rb\n"},
    {"cr_ending_the_stream_stays", "tail\r", "tail\r\n"},
    {"only_one_cr_removed", "x\r\r\n", "x\r\n"},
    {"last_line_without_lf", "first\nlast", "first\nlast\n"},
    {"empty_lines_kept", "\n\r\n\n", "\n\n\n"},
    {"multibyte_text_kept", "caf\xC3\xA9 \xE2\x9C\x93\n", "caf\xC3\xA9 \xE2\x9C\x93\n"},
    {"invalid_line_stops_capture", "ok\nbad\xFF\nREAL_MESSAGE\n", "ok\n"},
    {"invalid_first_line_captures_nothing", "\xC0\xAF\nmore\n", ""},
    {"truncated_sequence_in_last_line", "ok\n\xC3", "ok\n"},
    {"line_longer_than_buffer", std::string(3 * LineReader::kBufferSize, 'x') + "\nend\n",
     std::string(3 * LineReader::kBufferSize, 'x') + "\nend\n"},
    {"crlf_split_by_buffer_edge", fill_to_buffer_edge() + "\r\nb\n",
     fill_to_buffer_edge() + "\nb\n"},
    {"multibyte_split_by_buffer_edge", fill_to_buffer_edge() + "\xC3\xA9\n",
     fill_to_buffer_edge() + "\xC3\xA9\n"},
    {"lines_up_to_the_bound_kept", "one\ntwo\n", "one\ntwo\n", 8},
    {"lines_past_the_bound_counted", "one\ntwo\nthree\nx\n", "one\ntwo\n", 8, true},
    // Once one line is not kept, no later one is, however short: no line goes missing.
    {"nothing_after_a_line_past_the_bound", "a\n" + std::string(20, 'b') + "\nc\n", "a\n", 8, true},
    {"endless_line_read_in_pieces", std::string(5 * LineReader::kBufferSize, 'x'), "",
     LineReader::kBufferSize, true},
};

class OutputReaderTest : public testing::TestWithParam<ReaderCase> {
 protected:
  // A child that writes exactly `bytes` on its standard output, then ends.
  Child spawn_writer(const std::string& bytes) {
    const auto file = dir_.path() / "written";
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Child::spawn(ProcessSpec{"/bin/cat", {file.string()}, {}, {}}, nullptr);
  }

  platform::TempDir dir_ = platform::TempDir::create("nerb-output-reader-test-");
};

TEST_P(OutputReaderTest, CapturesWholeLinesUpToTheFirstInvalidOne) {
  Child child = spawn_writer(GetParam().written);
  std::optional<ReadPipe> out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  CaptureBuffer captured(GetParam().bound);
  captured.watch_growth_past(0);
  const auto before = std::chrono::steady_clock::now();
  capture_lines(std::move(*out), captured);
  const auto after = std::chrono::steady_clock::now();
  child.wait();
  EXPECT_EQ(captured.snapshot(), GetParam().captured);
  EXPECT_EQ(captured.passed_bound(), GetParam().passes_bound);
  // Every byte read has its time, kept or not; a stream that stayed empty has none, and
  // no output that arrived.
  const platform::ByteBuffer bytes = captured.snapshot_bytes();
  EXPECT_EQ(bytes.view(), GetParam().captured);
  const bool wrote = !GetParam().written.empty();
  ASSERT_EQ(bytes.first_byte_at().has_value(), wrote);
  ASSERT_EQ(bytes.last_byte_at().has_value(), wrote);
  if (wrote) {
    EXPECT_LE(before, *bytes.first_byte_at());
    EXPECT_LE(*bytes.first_byte_at(), *bytes.last_byte_at());
    EXPECT_LE(*bytes.last_byte_at(), after);
  }
  EXPECT_EQ(captured.grew_at().has_value(), !GetParam().captured.empty());
}

TEST_P(OutputReaderTest, ThreadCapturesTheSameAndLetsGoOfTheBuffer) {
  Child child = spawn_writer(GetParam().written);
  std::optional<ReadPipe> out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  auto captured = std::make_shared<CaptureBuffer>(GetParam().bound);
  OutputReader reader(std::move(*out), captured);
  child.wait();
  reader.join();
  EXPECT_EQ(captured->snapshot(), GetParam().captured);
  EXPECT_EQ(captured.use_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, OutputReaderTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                           return std::string(info.param.name);
                         });

// Waits, within a generous bound, for something another thread or process brings about.
bool eventually(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(OutputReader, UnjoinedReaderIsDetachedAndFinishesWhenThePipeEnds) {
  Child child =
      Child::spawn(ProcessSpec{"/bin/sh", {"-c", "echo early; exec sleep 600"}, {}, {}}, nullptr);
  std::optional<ReadPipe> out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  auto captured = std::make_shared<CaptureBuffer>();
  const std::weak_ptr<CaptureBuffer> watched = captured;
  {
    OutputReader reader(std::move(*out), captured);
    ASSERT_TRUE(eventually([&] { return captured->snapshot() == "early\n"; }));
    // Leaving the scope with the reader blocked in a read must not end the process.
  }
  captured.reset();
  EXPECT_FALSE(watched.expired()) << "the blocked reader still holds the buffer";
  child.terminate();
  child.wait();
  EXPECT_TRUE(eventually([&] { return watched.expired(); }))
      << "the reader should let go of the buffer once its pipe ends";
}

}  // namespace
}  // namespace nerb::frame
