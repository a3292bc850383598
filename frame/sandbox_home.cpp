#include "frame/sandbox_home.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <system_error>

#include "frame/failure.h"
#include "harness/check_context.h"
#include "harness/hex_digit.h"
#include "platform/path_text.h"

namespace nerb::frame {

using platform::path_to_utf8;

namespace {

// `text` as the inside of a JSON string: a quote and the control characters escaped, every
// backslash already turned into a forward slash by the caller; all else unchanged.
std::string json_string_content(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      escaped += "\\\"";
    } else if (byte < 0x20) {
      escaped += "\\u00";
      escaped += harness::hex_digit(byte >> 4);
      escaped += harness::hex_digit(byte);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string settings_json_text(std::string_view tool_path) {
  std::string forward(tool_path);
  std::replace(forward.begin(), forward.end(), '\\', '/');
  const std::string path = json_string_content(forward);
  return R"({"env":{"NERB":")" + path + R"(","LIVE":")" + path + R"( live"},"hooks":{}})";
}

void create_fixture_dir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) fail_bare("could not create folder " + path_to_utf8(dir) + ": " + error.message());
}

void write_fixture_file(const std::filesystem::path& path, std::string_view bytes) {
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (file) file.close();
  if (!file) {
    // The stream keeps no reason; the system's last word on it is errno.
    const int code = errno;
    std::string what = "could not write file " + path_to_utf8(path);
    if (code != 0) what += ": " + std::generic_category().message(code);
    fail_bare(what);
  }
}

SandboxHome::SandboxHome(platform::TempDir dir, std::filesystem::path tool_path,
                         platform::ProcessScope* scope, harness::Transcript* transcript,
                         bool keep_on_failure)
    : dir_(std::move(dir)),
      tool_path_(std::move(tool_path)),
      scope_(scope),
      transcript_(transcript),
      keep_on_failure_(keep_on_failure),
      uncaught_at_creation_(std::uncaught_exceptions()) {
  // Known to the scope from the start, so that a run ended at once (a second interrupt)
  // still removes it.
  if (scope_ != nullptr) scope_->remove_after_end(dir_.path());
}

SandboxHome::~SandboxHome() {
  if (dir_.path().empty()) return;  // moved from
  const bool failing = std::uncaught_exceptions() > uncaught_at_creation_;
  if (keep_on_failure_ && failing) {
    if (scope_ != nullptr) scope_->keep_tree(dir_.path());
    const std::filesystem::path kept = dir_.release();
    if (transcript_ == nullptr) return;
    try {
      transcript_->add_note("sandbox home kept: " + path_to_utf8(kept));
    } catch (...) {
      // The note is best effort; the folder stays either way.
    }
    return;
  }
  // The scope removes it again at the end of the run, in case something it started still
  // writes into it.
}

SandboxHome SandboxHome::create(const std::filesystem::path& tool_path,
                                platform::ProcessScope* scope, harness::Transcript* transcript,
                                bool keep_on_failure) {
  platform::TempDir dir = [] {
    try {
      return platform::TempDir::create("nerb-sandbox-");
    } catch (const platform::OsError& error) {
      fail_bare(std::string("could not create the sandbox home: ") + error.what());
    }
  }();
  // From here a failure unwinds through `dir`, which removes the half-made home.
  const std::filesystem::path claude = dir.path() / ".claude";
  create_fixture_dir(claude);
  write_fixture_file(claude / "settings.json", settings_json_text(path_to_utf8(tool_path)));
  write_fixture_file(claude / "LIVE_AGENT_IDS.json", kEmptyLiveAgentIds);
  return SandboxHome(std::move(dir), tool_path, scope, transcript, keep_on_failure);
}

SandboxHome create_sandbox_home() {
  const harness::CheckContext& context = harness::current_check_context();
  return SandboxHome::create(context.tool_path, context.scope, context.transcript,
                             context.keep_on_failure);
}

}  // namespace nerb::frame
