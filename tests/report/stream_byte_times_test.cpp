// When the suite read a stream's first and last bytes: the JSON run gives both on the check's
// running clock, null for a stream that stayed empty or was not read, and the timeline says
// so only of a last byte that came well after the run's exit.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "report/json_records.h"
#include "report/json_writer.h"
#include "report/stream_excerpt.h"
#include "report/timeline.h"
#include "report/transcript.h"

namespace nerb::report {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

enum class Stream { empty, not_read, read };

struct ByteTimesCase {
  const char* label;
  Stream stream;
  std::chrono::milliseconds first;  // after the run's start (Stream::read)
  std::chrono::milliseconds last;
  std::size_t size;  // bytes the stream holds
  bool stopped;      // stopped while its output was read, its program already ended
  const char* json;  // the stream's byte times, as the run's JSON gives them
  const char* late;  // the timeline's line of a late last byte; null: none
};

// The run's program ends 10 ms after its start.
constexpr std::chrono::milliseconds kExit{10};

const ByteTimesCase kCases[] = {
    {"an empty stream states no byte",
     Stream::empty,
     {},
     {},
     0,
     false,
     R"("stdout_first_byte_ms":null,"stdout_last_byte_ms":null)",
     nullptr},
    {"a stream not read states none",
     Stream::not_read,
     {},
     {},
     0,
     false,
     R"("stdout_first_byte_ms":null,"stdout_last_byte_ms":null)",
     nullptr},
    {"bytes before the exit", Stream::read, 2ms, 5ms, 12, false,
     R"("stdout_first_byte_ms":1002,"stdout_last_byte_ms":1005)", nullptr},
    {"the last byte just after the exit is the same end seen twice", Stream::read, 2ms, 60ms, 12,
     false, R"("stdout_first_byte_ms":1002,"stdout_last_byte_ms":1060)", nullptr},
    {"the last byte long after the exit: held open", Stream::read, 3ms, 380ms, 12, false,
     R"("stdout_first_byte_ms":1003,"stdout_last_byte_ms":1380)",
     "[1] last byte of stdout read 370 ms after it exited (something it left held it open)"},
    {"a stream longer than a report keeps, its times kept with its excerpt", Stream::read, 3ms,
     500ms, 3 * kReportedOfAStream, false,
     R"("stdout_first_byte_ms":1003,"stdout_last_byte_ms":1500)",
     "[1] last byte of stdout read 490 ms after it exited (something it left held it open)"},
    {"a run stopped after its program's own end", Stream::read, 3ms, 200ms, 12, true,
     R"("stdout_first_byte_ms":1003,"stdout_last_byte_ms":1200)",
     "[1] last byte of stdout read 190 ms after it exited (something it left held it open)"},
};

class StreamByteTimes : public ::testing::TestWithParam<ByteTimesCase> {};

TEST_P(StreamByteTimes, AreGivenOnTheRunningClockAndALateOneIsTold) {
  const ByteTimesCase& c = GetParam();
  Transcript transcript;
  ProgramRun receiver;
  receiver.kind = RunKind::background;  // a check that watched a receiver has a timeline
  receiver.argv = {"nerb", "poll", "p2ptest"};
  const std::size_t index = transcript.start(std::move(receiver));
  const Steady::time_point started = transcript.runs().at(index).started;
  // The check began a second before the run, so that every figure tells its origin.
  transcript.set_origin(started - 1s);
  std::this_thread::sleep_for(2 * kExit);  // the exit is in the past, as a watch sees it

  std::shared_ptr<const platform::ByteBuffer> out;
  if (c.stream != Stream::not_read) {
    auto bytes = std::make_shared<platform::ByteBuffer>(std::string(c.size, 'o'));
    if (c.stream == Stream::read) bytes->set_byte_times(started + c.first, started + c.last);
    out = bytes;
  }
  auto err = std::make_shared<const platform::ByteBuffer>();  // empty: never a late line
  if (c.stopped) {
    transcript.stopped(index, "stopped", out, err, platform::ExitStatus{}, false, started + kExit);
  } else {
    transcript.ended(index, platform::ExitStatus{}, false, started + kExit);
    transcript.read_by_suite(index, out, err);
  }

  std::ostringstream json;
  JsonWriter writer(json);
  writer.begin_object();
  write_transcript_members_json(writer, transcript);
  writer.end_object();
  EXPECT_NE(json.str().find(c.json), std::string::npos) << json.str();
  EXPECT_NE(json.str().find(R"("stderr_first_byte_ms":null,"stderr_last_byte_ms":null)"),
            std::string::npos)
      << json.str();

  std::optional<TimelineEntry> late;
  for (const TimelineEntry& entry : timeline(transcript)) {
    EXPECT_EQ(entry.what.find("arrived"), std::string::npos) << entry.what;
    if (entry.what.find("last byte") != std::string::npos) {
      EXPECT_FALSE(late) << "a second late line: " << entry.what;
      late = entry;
    }
  }
  if (c.late == nullptr) {
    EXPECT_FALSE(late) << late->what;
  } else {
    ASSERT_TRUE(late) << "no late line";
    EXPECT_EQ(late->what, c.late);
    EXPECT_EQ(late->at_ms, 1000 + c.last.count());
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamByteTimes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ByteTimesCase>& info) {
                           std::string name;
                           for (const char* c = info.param.label; *c != '\0'; ++c) {
                             const bool word = std::isalnum(static_cast<unsigned char>(*c)) != 0;
                             name += word ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace nerb::report
