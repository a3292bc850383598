#include "frame/running_tool.h"

#include <system_error>

#include "frame/failure.h"

namespace nerb::frame {

std::string OutputLines::snapshot_or_fail() const {
  try {
    return buffer_->snapshot();
  } catch (const std::system_error& error) {
    fail_bare(std::string("could not lock the capture buffer: ") + error.what());
  }
}

void OutputLines::join() noexcept {
  reader_.join();
}

RunningTool direct_launch_or_fail(const ToolLaunch& launch, std::string_view message,
                                  ReceiverStdout stdout_use) {
  try {
    platform::Child child = platform::Child::spawn(launch.spec(), launch.scope());
    try {
      child.drain_in_background(stdout_use == ReceiverStdout::collected);
    } catch (const platform::OsError&) {
      child.terminate();  // it could fill a pipe nobody reads
      throw;
    }
    return RunningTool(std::move(child));
  } catch (const platform::OsError& error) {
    fail_launch(message, error.what());
  }
}

std::optional<OutputLines> RunningTool::read_stdout_lines() {
  std::optional<platform::ReadPipe> pipe = child_.take_stdout();
  if (!pipe) return std::nullopt;
  auto buffer = std::make_shared<CaptureBuffer>();
  try {
    OutputReader reader(std::move(*pipe), buffer);
    return OutputLines(std::move(buffer), std::move(reader));
  } catch (const std::system_error& error) {
    fail_bare(std::string("could not start the output reader: ") + error.what());
  }
}

std::optional<ToolStatus> RunningTool::try_wait_or_fail(std::string_view message) {
  try {
    return child_.try_wait();
  } catch (const platform::OsError& error) {
    fail_plain(std::string(message) + ": " + error.what());
  }
}

void RunningTool::stop() noexcept {
  child_.terminate();
  try {
    child_.wait();
  } catch (const platform::OsError&) {
    // Ending the receiver is best effort.
  }
}

CapturedResult RunningTool::wait_with_output_or_fail(std::string_view message) {
  try {
    platform::ProcessOutput output = child_.wait_with_output();
    return captured_result(output.status.code, std::move(output.out), std::move(output.err));
  } catch (const platform::OsError& error) {
    fail_launch(message, error.what());
  }
}

}  // namespace nerb::frame
