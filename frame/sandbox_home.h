// A throw-away home directory for one check, holding the host application's settings.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "frame/late_perch.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "report/transcript.h"

namespace nerb::frame {

// Byte for byte the host settings file for a tool at `tool_path`: its backslashes turned into
// forward slashes, then a double quote or a control character escaped as JSON needs.
std::string settings_json_text(std::string_view tool_path);
// The empty live-agent registry, 25 bytes.
inline constexpr std::string_view kEmptyLiveAgentIds = R"({"ids":[],"last_used":""})";

// The home also carries what every launch in it needs: the tool under test and the scope that
// holds the check's processes.
class SandboxHome {
 public:
  // Creates the directory with .claude/settings.json and .claude/LIVE_AGENT_IDS.json for
  // the tool at `tool_path`; throws CheckFailure (bare form) and leaves nothing behind when
  // a step fails. The tool's children join `scope` unless it is null; each launch records
  // itself in `transcript` unless it is null, where the settings files are noted as the
  // check's own and a home that goes away while the check fails (unwinding) first lists
  // what it holds. With `keep_on_failure`, such a home stays on disk and the transcript
  // notes where.
  static SandboxHome create(const std::filesystem::path& tool_path, platform::ProcessScope* scope,
                            report::Transcript* transcript = nullptr, bool keep_on_failure = false);
  // Removed with the directory; a receiver the check leaves running may still write into
  // it, so its scope removes it once more when the run has ended everything.
  SandboxHome(SandboxHome&&) noexcept = default;
  SandboxHome& operator=(SandboxHome&&) = delete;
  ~SandboxHome();

  const std::filesystem::path& path() const { return dir_.path(); }
  const std::filesystem::path& tool_path() const { return tool_path_; }
  platform::ProcessScope* scope() const { return scope_; }
  report::Transcript* transcript() const { return transcript_; }
  // A perch the check waited for in vain: looked at again if the check fails in this home.
  void watch_late_perch(LatePerch perch) const { late_perches_->push_back(std::move(perch)); }

 private:
  SandboxHome(platform::TempDir dir, std::filesystem::path tool_path, platform::ProcessScope* scope,
              report::Transcript* transcript, bool keep_on_failure);
  platform::TempDir dir_;
  std::filesystem::path tool_path_;
  platform::ProcessScope* scope_;
  report::Transcript* transcript_;
  bool keep_on_failure_;
  int uncaught_at_creation_;
  // Shared so that a const home can take a watch; only the check's thread touches it.
  std::shared_ptr<std::vector<LatePerch>> late_perches_ =
      std::make_shared<std::vector<LatePerch>>();
};

// The sandbox home of the check running on this thread: the one place where the check's
// context (tool path, process scope) is read from the harness.
SandboxHome create_sandbox_home();

// Writes `bytes` to `path`, creating or truncating it; bare form on failure. The fixture
// writers note what they make in the running check's transcript, so that a failed check's
// listing of its sandbox home tells the check's own files from the tool's.
void write_fixture_file(const std::filesystem::path& path, std::string_view bytes);
// Creates `dir` with any missing parents; bare form on failure.
void create_fixture_dir(const std::filesystem::path& dir);
// The whole content of a file in a home, read without any child inheriting it; bare form
// on failure.
std::string read_home_file(const std::filesystem::path& path);

}  // namespace nerb::frame
