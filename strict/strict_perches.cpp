#include "strict/strict_perches.h"

namespace nerb::strict {

void write_perch(const std::filesystem::path& data_root, std::string_view id,
                 std::string_view state, std::string_view session) {
  const std::filesystem::path folder = data_root / "nerbery" / std::string(id);
  frame::create_fixture_dir(folder / "inbox");
  frame::write_fixture_file(folder / "ready", "");
  std::string record = R"({"nerb_id":")";
  record += id;
  record += R"(","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":")";
  record += session;
  record += R"(","state":")";
  record += state;
  record += R"("})";
  frame::write_fixture_file(folder / "info.json", record);
}

frame::ToolLaunch sessionless_launch(const frame::SandboxHome& home) {
  frame::ToolLaunch launch = frame::new_tool_launch(home);
  launch.remove_var(std::string(kSessionVar));
  return launch;
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace nerb::strict
