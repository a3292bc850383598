// A throw-away home for benchmark runs of the tool.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/temp_dir.h"

namespace nerb::bench {

class ToolBenchHome {
 public:
  ToolBenchHome();
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path perch_dir(const std::string& id) const;
  // A run of the built tool with HOME, USERPROFILE and QOR_HOME in this home and no session.
  nerb::platform::ProcessSpec spec(std::vector<std::string> args) const;
  // Runs to completion; throws std::runtime_error with the tool's stderr unless it exits 0.
  nerb::platform::ProcessOutput must(std::vector<std::string> args,
                                     const std::string& input = {}) const;

 private:
  nerb::platform::TempDir dir_;
};

bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit);

// The value below which `fraction` of the sorted samples lie.
double percentile(std::vector<double> samples, double fraction);

}  // namespace nerb::bench
