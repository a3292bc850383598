// A run's record takes its first end only, whichever way the run ends, and records nothing
// without a transcript.
#include "frame/run_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nerb::frame {
namespace {

report::SharedBytes bytes(std::string text) {
  return std::make_shared<const platform::ByteBuffer>(text);
}

using End = std::function<void(RunRecord&)>;

// Each way to end a run is wrapped in the same signature, so that the tests can play them in any
// order against one record.
const End kExited = [](RunRecord& r) {
  r.exited(platform::ExitStatus{3, 0}, bytes("out"), bytes("err"));
};
const End kStopped = [](RunRecord& r) {
  platform::ProcessOutput stopped;
  stopped.end = platform::RunEnd::stopped_by_scope;
  stopped.stop_reason = "stopped";
  stopped.out = platform::ByteBuffer("so far");
  r.stopped(std::move(stopped));
};
const End kLaunchFailed = [](RunRecord& r) { r.launch_failed("no such file"); };
// The result of ended is dropped here; the test below checks it on a record that is already
// closed.
const End kEnded = [](RunRecord& r) { r.ended(platform::ExitStatus{0, 0}, true, std::nullopt); };
const End kStillRunning = [](RunRecord& r) { r.still_running(bytes("partial")); };

TEST(RunRecord, KeepsTheFirstEndWhateverFollows) {
  const struct {
    const char* label;
    End first;
    report::RunEnd recorded;
  } cases[] = {
      {"exited", kExited, report::RunEnd::exited},
      {"stopped", kStopped, report::RunEnd::stopped},
      {"launch failed", kLaunchFailed, report::RunEnd::launch_error},
      {"ended by the check", kEnded, report::RunEnd::exited},
      {"still running", kStillRunning, report::RunEnd::still_running},
  };
  // Each way goes first once, on a record of its own, and sets what the transcript must still say
  // at the end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    report::Transcript transcript;
    RunRecord record(&transcript, report::ProgramRun{});
    EXPECT_TRUE(record.open());
    c.first(record);
    EXPECT_FALSE(record.open());
    // All five follow, the first one included, so repeating the same end must change nothing
    // either.
    for (const End& later : {kExited, kStopped, kLaunchFailed, kEnded, kStillRunning}) {
      later(record);
    }
    // The return value tells the caller that this end was not taken.
    EXPECT_FALSE(record.ended(platform::ExitStatus{1, 0}, false, std::nullopt));
    // One run in total shows that the later ends added no entry, and its end shows that they
    // replaced nothing.
    ASSERT_EQ(transcript.runs().size(), 1u);
    EXPECT_EQ(transcript.runs()[0].end, c.recorded);
  }
}

TEST(RunRecord, WithoutATranscriptRecordsNothing) {
  // A null transcript is allowed: the record is closed from the start, and every call on it must
  // simply do nothing.
  RunRecord record(nullptr, report::ProgramRun{});
  EXPECT_FALSE(record.open());
  for (const End& end : {kExited, kStopped, kLaunchFailed, kEnded, kStillRunning}) end(record);
  record.partial_output(bytes("x"));
  record.read_by_suite(bytes("x"), bytes("y"));
  EXPECT_FALSE(record.open());
}

// A record moved into a receiver's handle is the one that records; the one moved from is
// closed, so the end is never recorded twice.
TEST(RunRecord, MovingHandsTheRecordOn) {
  report::Transcript transcript;
  RunRecord first(&transcript, report::ProgramRun{});
  RunRecord second(std::move(first));
  EXPECT_FALSE(first.open());  // NOLINT(bugprone-use-after-move): what a move leaves
  EXPECT_TRUE(second.open());
  kExited(second);
  // The end given to the second record must arrive in the transcript that was handed to the first.
  EXPECT_EQ(transcript.runs().at(0).end, report::RunEnd::exited);
}

}  // namespace
}  // namespace nerb::frame
