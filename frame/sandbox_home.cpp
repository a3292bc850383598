#include "frame/sandbox_home.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <sstream>
#include <system_error>
#include <vector>

#include "frame/failure.h"
#include "harness/check_context.h"
#include "platform/os_error.h"
#include "platform/own_file.h"
#include "platform/path_text.h"
#include "report/folder_listing.h"
#include "report/json_writer.h"

namespace nerb::frame {

using platform::path_to_utf8;

namespace {

// The transcript of the check running on this thread, if one is.
report::Transcript* current_transcript() noexcept {
  try {
    return harness::current_check_context().transcript;
  } catch (...) {
    return nullptr;
  }
}

void make_fixture_dir(const std::filesystem::path& dir, report::Transcript* transcript) {
  // The folders this call makes, so that a listing can tell them from the tool's.
  std::vector<std::filesystem::path> made;
  std::error_code error;
  for (std::filesystem::path at = dir; !at.empty() && at.has_relative_path();
       at = at.parent_path()) {
    if (std::filesystem::exists(std::filesystem::symlink_status(at, error))) break;
    made.push_back(at);
  }
  std::filesystem::create_directories(dir, error);
  if (error) fail_bare("could not create folder " + path_to_utf8(dir) + ": " + error.message());
  if (transcript == nullptr) return;
  for (std::filesystem::path& folder : made) {
    transcript->add_fixture(report::FixtureWrite{std::move(folder), true, 0, 0});
  }
}

void make_fixture_file(const std::filesystem::path& path, std::string_view bytes,
                       report::Transcript* transcript) {
  platform::FileOut file(path, platform::FileWrite::replace);
  if (file) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.close()) {
    std::string what = "could not write file " + path_to_utf8(path);
    if (!file.error().empty()) what += ": " + file.error();
    if (const auto resource = file.shortage()) throw platform::ResourceShortage(*resource, what);
    fail_bare(what);
  }
  if (transcript == nullptr) return;
  transcript->add_fixture(
      report::FixtureWrite{path, false, bytes.size(), std::hash<std::string_view>{}(bytes)});
}

}  // namespace

std::string settings_json_text(std::string_view tool_path) {
  std::string forward(tool_path);
  std::replace(forward.begin(), forward.end(), '\\', '/');
  std::ostringstream text;
  report::JsonWriter json(text);
  json.begin_object().key("env").begin_object();
  json.field("NERB", forward).field("LIVE", forward + " live").end_object();
  json.key("hooks").begin_object().end_object().end_object();
  return std::move(text).str();
}

void create_fixture_dir(const std::filesystem::path& dir) {
  make_fixture_dir(dir, current_transcript());
}

void write_fixture_file(const std::filesystem::path& path, std::string_view bytes) {
  make_fixture_file(path, bytes, current_transcript());
}

SandboxHome::SandboxHome(platform::TempDir dir, std::filesystem::path tool_path,
                         platform::ProcessScope* scope, report::Transcript* transcript,
                         bool keep_on_failure)
    : dir_(std::move(dir)),
      tool_path_(std::move(tool_path)),
      scope_(scope),
      transcript_(transcript),
      keep_on_failure_(keep_on_failure),
      uncaught_at_creation_(std::uncaught_exceptions()) {}

SandboxHome::~SandboxHome() {
  if (dir_.path().empty()) return;  // moved from
  const bool failing = std::uncaught_exceptions() > uncaught_at_creation_;
  if (failing && transcript_ != nullptr) {
    // What the tool left behind, while it is still there.
    try {
      note_late_perches(*late_perches_, *transcript_);
      transcript_->add_sandbox_listing(report::list_folder(dir_.path(), transcript_->fixtures()));
    } catch (...) {
      // The listing is best effort; the failure is reported either way.
    }
  }
  if (keep_on_failure_ && failing) {
    if (scope_ != nullptr) scope_->keep_tree(dir_.path());
    const std::filesystem::path kept = dir_.release();
    if (transcript_ == nullptr) return;
    try {
      transcript_->add_kept_home(path_to_utf8(kept));
    } catch (...) {
      // The note is best effort; the folder stays either way.
    }
    return;
  }
  // The scope removes it again at the end of the run, in case something it started still
  // writes into it.
}

SandboxHome SandboxHome::create(const std::filesystem::path& tool_path,
                                platform::ProcessScope* scope, report::Transcript* transcript,
                                bool keep_on_failure) {
  platform::TempDir dir = [] {
    try {
      return platform::TempDir::create("nerb-sandbox-");
    } catch (const platform::ResourceShortage&) {
      throw;  // the machine's limit, not the tool's doing: the run waits and tries again
    } catch (const platform::OsError& error) {
      fail_bare(std::string("could not create the sandbox home: ") + error.what());
    }
  }();
  // Known to the scope before anything is written into it, so that a home whose removal
  // fails now (a half-made one under a low descriptor limit) or that a run ended at once (a
  // second interrupt) is still removed when the run ends.
  if (scope != nullptr) {
    try {
      scope->remove_after_end(dir.path());
    } catch (const std::bad_alloc&) {
      throw platform::ResourceShortage(platform::Resource::memory,
                                       "could not create the sandbox home: out of memory");
    }
  }
  // From here a failure unwinds through `dir`, which removes the half-made home.
  const std::filesystem::path claude = dir.path() / ".claude";
  make_fixture_dir(claude, transcript);
  make_fixture_file(claude / "settings.json", settings_json_text(path_to_utf8(tool_path)),
                    transcript);
  make_fixture_file(claude / "LIVE_AGENT_IDS.json", kEmptyLiveAgentIds, transcript);
  return SandboxHome(std::move(dir), tool_path, scope, transcript, keep_on_failure);
}

SandboxHome create_sandbox_home() {
  const harness::CheckContext& context = harness::current_check_context();
  return SandboxHome::create(context.tool_path, context.scope, context.transcript,
                             context.keep_on_failure);
}

std::string read_home_file(const std::filesystem::path& path) {
  try {
    return platform::read_whole_file(path);
  } catch (const platform::ResourceShortage&) {
    throw;  // the machine's limit, not the tool's doing: the run waits and tries again
  } catch (const platform::OsError& error) {
    fail_bare(error.what());
  }
}

}  // namespace nerb::frame
