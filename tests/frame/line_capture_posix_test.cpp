// The line feed, fed directly and by the drain of real children: what reaches the capture
// buffer, line by line, and that cutting the lines costs no thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "frame/line_capture.h"
#include "platform/background_threads.h"
#include "platform/exit_watch.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "tests/support/thread_count_linux.h"

namespace nerb::frame {
namespace {

using platform::Child;
using platform::ProcessSpec;

// What a drain hands over in one go, at most, in the direct feeding below: the cases that put
// a byte at its edge see a line, a line end or a character cut between two hand-overs.
constexpr std::size_t kChunk = 8192;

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

// A long run that puts the byte after it at the edge of a hand-over.
std::string fill_to_buffer_edge() {
  return std::string(kChunk - 1, 'a');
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
    {"line_longer_than_buffer", std::string(3 * kChunk, 'x') + "\nend\n",
     std::string(3 * kChunk, 'x') + "\nend\n"},
    {"crlf_split_by_buffer_edge", fill_to_buffer_edge() + "\r\nb\n",
     fill_to_buffer_edge() + "\nb\n"},
    {"multibyte_split_by_buffer_edge", fill_to_buffer_edge() + "\xC3\xA9\n",
     fill_to_buffer_edge() + "\xC3\xA9\n"},
    {"lines_up_to_the_bound_kept", "one\ntwo\n", "one\ntwo\n", 8},
    {"lines_past_the_bound_counted", "one\ntwo\nthree\nx\n", "one\ntwo\n", 8, true},
    // Once one line is not kept, no later one is, however short: no line goes missing.
    {"nothing_after_a_line_past_the_bound", "a\n" + std::string(20, 'b') + "\nc\n", "a\n", 8, true},
    {"endless_line_read_in_pieces", std::string(5 * kChunk, 'x'), "", kChunk, true},
};

class LineFeedTest : public testing::TestWithParam<ReaderCase> {
 protected:
  // A child that writes exactly `bytes` on its standard output, then ends.
  Child spawn_writer(const std::string& bytes) {
    const auto file = dir_.path() / "written";
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Child::spawn(ProcessSpec{"/bin/cat", {file.string()}, {}, {}}, nullptr);
  }

  platform::TempDir dir_ = platform::TempDir::create("nerb-line-feed-test-");
};

TEST_P(LineFeedTest, CapturesWholeLinesUpToTheFirstInvalidOneHoweverTheBytesCome) {
  const std::string& written = GetParam().written;
  for (const std::size_t chunk : {kChunk, std::size_t{1}}) {
    SCOPED_TRACE("handed over " + std::to_string(chunk) + " bytes at a time");
    auto captured = std::make_shared<CaptureBuffer>(GetParam().bound);
    captured->watch_growth_past(0);
    LineFeed feed(captured);
    const auto before = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < written.size(); at += chunk) {
      feed.take(std::string_view(written).substr(at, chunk));
    }
    feed.end();
    feed.wait_for_end();
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(captured->snapshot(), GetParam().captured);
    EXPECT_EQ(captured->passed_bound(), GetParam().passes_bound);
    // Every byte taken has its time, kept or not; a stream that stayed empty has none, and
    // no output that arrived.
    const platform::ByteBuffer bytes = captured->snapshot_bytes();
    EXPECT_EQ(bytes.view(), GetParam().captured);
    const bool wrote = !written.empty();
    ASSERT_EQ(bytes.first_byte_at().has_value(), wrote);
    ASSERT_EQ(bytes.last_byte_at().has_value(), wrote);
    if (wrote) {
      EXPECT_LE(before, *bytes.first_byte_at());
      EXPECT_LE(*bytes.first_byte_at(), *bytes.last_byte_at());
      EXPECT_LE(*bytes.last_byte_at(), after);
    }
    EXPECT_EQ(captured->grew_at().has_value(), !GetParam().captured.empty());
  }
}

TEST_P(LineFeedTest, TheDrainFeedsTheSameAndLetsGoOfTheFeed) {
  Child child = spawn_writer(GetParam().written);
  auto captured = std::make_shared<CaptureBuffer>(GetParam().bound);
  auto feed = std::make_shared<LineFeed>(captured);
  child.drain_in_background(feed);
  EXPECT_FALSE(child.take_stdout().has_value()) << "the drain has standard output";
  feed->wait_for_end();
  child.wait();
  EXPECT_EQ(captured->snapshot(), GetParam().captured);
  EXPECT_EQ(captured->passed_bound(), GetParam().passes_bound);
  ASSERT_TRUE(child.drained(std::chrono::seconds(30)).has_value());
  EXPECT_EQ(feed.use_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineFeedTest, testing::ValuesIn(kCases),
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

TEST(LineFeed, ADrainLeftRunningHoldsTheFeedUntilThePipeEnds) {
  Child child =
      Child::spawn(ProcessSpec{"/bin/sh", {"-c", "echo early; exec sleep 600"}, {}, {}}, nullptr);
  auto captured = std::make_shared<CaptureBuffer>();
  auto feed = std::make_shared<LineFeed>(captured);
  const std::weak_ptr<LineFeed> watched = feed;
  child.drain_in_background(std::move(feed));
  ASSERT_TRUE(eventually([&] { return captured->snapshot() == "early\n"; }));
  EXPECT_FALSE(watched.expired()) << "the drain still reads into the feed";
  child.terminate();
  child.wait();
  EXPECT_TRUE(eventually([&] { return watched.expired(); }))
      << "the drain should let go of the feed once its pipe ends";
}

struct ThreadCase {
  const char* name;
  bool exit_by_thread;  // the watch that stands in where the platform gives no exit handle
  std::size_t threads;  // what a receiver whose lines are read costs
};

void PrintTo(const ThreadCase& c, std::ostream* os) {
  *os << c.name;
}

class ReceiverThreads : public testing::TestWithParam<ThreadCase> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no /proc on this system";
#if NERB_PORTABLE_POSIX
    if (!GetParam().exit_by_thread) GTEST_SKIP() << "this build has no exit handle";
#endif
    platform::native::ExitWatch::watch_by_thread_only(GetParam().exit_by_thread);
  }
  void TearDown() override {
    platform::native::ExitWatch::watch_by_thread_only(false);
  }
};

// The drain cuts the lines and, with an exit handle, stamps the exit: one thread in all, and
// one more for a watch by thread; none once the receiver has ended.
TEST_P(ReceiverThreads, AReceiverReadAsLinesCostsItsDrainAndNoReader) {
  ASSERT_TRUE(platform::wait_for_background_threads(std::chrono::seconds(30)));
  const std::size_t before = test::thread_count();
  Child child =
      Child::spawn(ProcessSpec{"/bin/sh", {"-c", "echo early; exec sleep 600"}, {}, {}}, nullptr);
  auto captured = std::make_shared<CaptureBuffer>();
  auto feed = std::make_shared<LineFeed>(captured);
  child.drain_in_background(feed);
  ASSERT_TRUE(eventually([&] { return captured->snapshot() == "early\n"; }));
  EXPECT_EQ(test::thread_count(), before + GetParam().threads);
  EXPECT_FALSE(child.exited_at().has_value());
  child.terminate();
  child.wait();
  feed->wait_for_end();
  EXPECT_TRUE(eventually([&] { return child.exited_at().has_value(); }));
  // A thread lets go of its mark just before it is gone from the list.
  EXPECT_TRUE(platform::wait_for_background_threads(std::chrono::seconds(30)));
  EXPECT_TRUE(eventually([&] { return test::thread_count() == before; })) << test::thread_count();
}

const ThreadCase kThreadCases[] = {
    {"exit_handle", false, 1},
    {"exit_watched_by_thread", true, 2},
};

INSTANTIATE_TEST_SUITE_P(Exit, ReceiverThreads, testing::ValuesIn(kThreadCases),
                         [](const testing::TestParamInfo<ThreadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nerb::frame
