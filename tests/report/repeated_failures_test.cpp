// Checks that failed at the same run with the same output are summed up once, named in the
// order of the check table however they finished, and only when all that was kept is alike.
#include "report/repeated_failures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nerb::report {
namespace {

// A failed check whose one run exited 101 with `err` on standard error.
CheckResult failed_at(std::string_view name, std::size_t position,
                      std::shared_ptr<const platform::ByteBuffer> err) {
  auto transcript = std::make_shared<Transcript>();
  ProgramRun run;
  run.argv = {"/t/nerb", "session-resume"};
  const std::size_t index = transcript->start(run);
  transcript->exited(index, platform::ExitStatus{101, 0},
                     std::make_shared<const platform::ByteBuffer>(""), std::move(err));
  CheckResult result;
  result.name = name;
  result.position = position;
  result.outcome = Outcome::failed;
  result.transcript = transcript;
  return result;
}

std::shared_ptr<const platform::ByteBuffer> text(std::string bytes) {
  return std::make_shared<const platform::ByteBuffer>(bytes);
}

// More than the bound: the first bytes and the last kept, the rest counted.
std::shared_ptr<const platform::ByteBuffer> past_bound(const std::string& ending) {
  auto bytes = std::make_shared<platform::ByteBuffer>();
  bytes->set_bound(64);
  bytes->append(std::string(64, 'p') + std::string(200, 'x') + ending);
  return bytes;
}

TEST(RepeatedFailures, NamesTheChecksInTableOrderWhateverOrderTheyFinishedIn) {
  const std::vector<CheckResult> finished = {failed_at("second", 1, text("panic: boom\n")),
                                             failed_at("first", 0, text("panic: boom\n"))};
  EXPECT_EQ(repeated_failure_notes(finished),
            std::vector<std::string>{"2 checks failed at the same run of `/t/nerb session-resume` "
                                     "(exit code: 101, same output): first, second"});
}

TEST(RepeatedFailures, OutputsAlikeOnlyInWhatWasKeptFirstAreNotTheSame) {
  const std::vector<CheckResult> finished = {failed_at("a", 0, past_bound("one ending")),
                                             failed_at("b", 1, past_bound("another ending"))};
  EXPECT_EQ(repeated_failure_notes(finished), std::vector<std::string>{});
}

}  // namespace
}  // namespace nerb::report
