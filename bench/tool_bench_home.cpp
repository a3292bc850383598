/*
 * Points runs of the tool at a temporary home directory and offers a file wait and a percentile to
 * the benchmarks. spec() and perch_dir() both derive their paths from home(), so the directory a
 * benchmark watches lies in the home the tool is given.
 */
#include "bench/tool_bench_home.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace nerb::bench {

ToolBenchHome::ToolBenchHome() : dir_(nerb::platform::TempDir::create("nerb-bench-")) {}

std::filesystem::path ToolBenchHome::perch_dir(const std::string& id) const {
  return home() / ".qor" / "nerbery" / id;
}

nerb::platform::ProcessSpec ToolBenchHome::spec(std::vector<std::string> args) const {
  nerb::platform::ProcessSpec spec;
  spec.program = NERB_TOOL_EXE;
  spec.args = std::move(args);
  spec.overrides = {{"HOME", home().string()},
                    {"USERPROFILE", home().string()},
                    {"QOR_HOME", (home() / ".qor").string()}};
  spec.removals = {"NERB_SESSION_ID"};
  return spec;
}

nerb::platform::ProcessOutput ToolBenchHome::must(std::vector<std::string> args,
                                                  const std::string& input) const {
  // The text is put together before `args` is moved into spec(), because the failure message still
  // needs the words.
  std::string command = "nerb";
  for (const std::string& arg : args) command += " " + arg;
  auto output = nerb::platform::run_to_completion(spec(std::move(args)), input, nullptr);
  if (output.status.code != 0) throw std::runtime_error(command + " failed: " + output.err.str());
  return output;
}

bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // With the error code, a lookup that fails counts as "not there yet" and is tried again instead
  // of throwing.
  std::error_code error;
  while (!std::filesystem::exists(path, error)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // The cast rounds down to a whole index: 200 samples at 0.99 give 197.01, hence index 197.
  // `fraction` must lie within 0 to 1.
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  return samples[index];
}

}  // namespace nerb::bench
