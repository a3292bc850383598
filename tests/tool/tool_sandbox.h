// Runs the built tool as a child process against a home folder of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/temp_dir.h"

namespace nerb::tool::test {

namespace fs = std::filesystem;
namespace platform = nerb::platform;

// A fresh temporary home: HOME, USERPROFILE and QOR_HOME (<home>/.qor) of every run point
// into it. NERB_SESSION_ID is removed from each run unless a session is given.
class ToolSandbox {
 public:
  ToolSandbox();

  const fs::path& home() const { return dir_.path(); }
  fs::path data_root() const { return home() / ".qor"; }
  fs::path perch_dir(std::string_view id) const;
  fs::path registry_file() const { return home() / ".claude" / "LIVE_AGENT_IDS.json"; }

  platform::ProcessSpec spec(std::vector<std::string> args,
                             const std::optional<std::string>& session = std::nullopt) const;
  platform::ProcessOutput run(std::vector<std::string> args,
                              const std::optional<std::string>& input = std::nullopt,
                              const std::optional<std::string>& session = std::nullopt) const;
  // Runs a preparatory command and fails the test (with its output) unless it exits 0.
  void must(std::vector<std::string> args, const std::optional<std::string>& input = std::nullopt,
            const std::optional<std::string>& session = std::nullopt) const;

  // Writes a file by hand, as another program would (folders created as needed).
  void write(const fs::path& path, std::string_view bytes) const;
  // A perch folder made by hand: inbox/, ready (when `ready`) and info.json holding `record`.
  void write_perch(std::string_view id, std::string_view record, bool ready = true) const;

 private:
  platform::TempDir dir_;
};

// Every file under `root` with its content, keyed by path relative to `root`; folders appear
// with an empty value and a trailing '/'. For "nothing was written" checks.
std::map<std::string, std::string> snapshot(const fs::path& root);

std::string read_file(const fs::path& path);

// The record line the tool's own fixtures use.
std::string record_json(std::string_view id, std::string_view session, std::string_view state,
                        std::string_view started = "2026-01-01T00:00:00Z");

// One message as a receiver handed it out: the body (with the line feed the receiver adds
// to a body that lacks one) and the sender from the "__REPLY_TO__:" line.
struct HandedOut {
  std::string body;
  std::string sender;
  bool operator==(const HandedOut&) const = default;
};
std::vector<HandedOut> parse_handed_out(std::string_view output);

// A receiver started directly; stopped forcibly if the test ends while it still runs.
class Receiver {
 public:
  explicit Receiver(const platform::ProcessSpec& spec);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  platform::Child& child() { return child_; }
  // Nullopt while it runs; once it has ended the status stays known.
  std::optional<platform::ExitStatus> exited();
  platform::ProcessOutput finish();

 private:
  platform::Child child_;
  bool done_ = false;
};

// Waits until `path` exists; false after `limit` (a bound for a hung tool, not a speed goal).
bool wait_for_file(const fs::path& path,
                   std::chrono::milliseconds limit = std::chrono::seconds(30));

bool contains(std::string_view text, std::string_view needle);

// Shows a table row by its name in test output instead of dumping its bytes. Each test file
// brings it into its own namespace with `using test::PrintTo;`.
template <typename Row>
requires requires(const Row& row) {
  std::string_view(row.name);
}
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

}  // namespace nerb::tool::test
