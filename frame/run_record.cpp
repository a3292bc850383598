#include "frame/run_record.h"

#include <utility>

namespace nerb::frame {

RunRecord::RunRecord(report::Transcript* transcript, report::ProgramRun run)
    : transcript_(transcript) {
  // Without a transcript index_ stays 0, which is harmless because the pointer is tested before
  // each use of it.
  if (transcript_ != nullptr) index_ = transcript_->start(std::move(run));
}

// Nulling the source's transcript makes its open() false, so one run can't get an end from both
// objects.
RunRecord::RunRecord(RunRecord&& other) noexcept
    : transcript_(std::exchange(other.transcript_, nullptr)),
      index_(other.index_),
      ended_(other.ended_) {}

void RunRecord::launched(const platform::ProcessIdentity& process) {
  if (open()) transcript_->launched(index_, process);
}

bool RunRecord::take_end() {
  if (!open()) return false;
  // Set before the caller reaches the transcript, so the end counts as taken even if that call
  // throws.
  ended_ = true;
  return true;
}

void RunRecord::exited(const platform::ExitStatus& status, report::SharedBytes out,
                       report::SharedBytes err,
                       std::optional<std::chrono::steady_clock::time_point> ended_at) {
  if (take_end()) transcript_->exited(index_, status, std::move(out), std::move(err), ended_at);
}

void RunRecord::stopped(platform::ProcessOutput output) {
  if (take_end()) {
    transcript_->stopped(index_, output.stop_reason,
                         std::make_shared<const platform::ByteBuffer>(std::move(output.out)),
                         std::make_shared<const platform::ByteBuffer>(std::move(output.err)),
                         output.ended_before, output.end == platform::RunEnd::passed_output_bound,
                         output.exited_at);
  }
}

void RunRecord::launch_failed(const std::string& error) {
  if (take_end()) transcript_->launch_failed(index_, error);
}

bool RunRecord::ended(const platform::ExitStatus& status, bool by_check,
                      std::optional<std::chrono::steady_clock::time_point> ended_at) {
  // After still_running(), say, this returns false and the status is dropped.
  if (!take_end()) return false;
  transcript_->ended(index_, status, by_check, ended_at);
  return true;
}

void RunRecord::still_running(report::SharedBytes out_so_far) {
  if (take_end()) transcript_->still_running(index_, std::move(out_so_far));
}

void RunRecord::partial_output(report::SharedBytes out_so_far) {
  if (transcript_ != nullptr) transcript_->partial_output(index_, std::move(out_so_far));
}

void RunRecord::read_by_suite(report::SharedBytes out, report::SharedBytes err) {
  if (transcript_ != nullptr) transcript_->read_by_suite(index_, std::move(out), std::move(err));
}

}  // namespace nerb::frame
