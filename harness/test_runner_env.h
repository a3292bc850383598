// What a test runner that starts the suite (Bazel, a sharding CTest setup, a GoogleTest-style
// sharder) tells it through the environment, read from the environment given, never changed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/selection.h"
#include "platform/environment.h"

namespace nerb::harness {

// A folder the runner removes when the test ends, with the variable that names it.
struct RunnerFolder {
  std::string variable;          // "TEST_TMPDIR"
  std::filesystem::path folder;  // as the variable gives it
  bool operator==(const RunnerFolder&) const = default;
};

struct TestRunnerEnv {
  // TEST_SHARD_INDEX (from 0) of TEST_TOTAL_SHARDS; unset when neither is given.
  std::optional<Partition> shard;
  // TEST_SHARD_STATUS_FILE: touched to tell the runner that the suite shards.
  std::optional<std::filesystem::path> shard_status_file;
  // XML_OUTPUT_FILE: where the JUnit report goes when --junit names no file.
  std::optional<std::filesystem::path> xml_output_file;
  // TESTBRIDGE_TEST_ONLY (Bazel's --test_filter): one more FILTER that every check run must
  // match, as --exact says.
  std::optional<std::string> test_filter;
  // TEST_TARGET: the runner's name for the test, which a rerun hint can give it back.
  std::optional<std::string> test_target;
  // TEST_TMPDIR, TEST_SRCDIR and RUNFILES_DIR, those set: the test's temporary folder and
  // its runfiles, which a sandboxing runner removes with the sandbox.
  std::vector<RunnerFolder> vanishing_folders;
};

// Reads the variables above; an empty one counts as not set. Throws UsageError naming the
// variable for a shard count or index that is no number, out of range, or given alone.
TestRunnerEnv read_test_runner_env(const std::vector<platform::EnvVar>& environment);

// Creates the file at `path` when it does not exist, leaving one that does as it is; why it
// could not, if so.
std::optional<std::string> touch_file(const std::filesystem::path& path);

}  // namespace nerb::harness
