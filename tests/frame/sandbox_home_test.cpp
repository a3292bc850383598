#include "frame/sandbox_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "frame/failure.h"
#include "platform/temp_dir.h"

namespace nerb::frame {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(SettingsJson, WritesTheForwardSlashPathTwice) {
  EXPECT_EQ(settings_json_text(R"(C:\build\bin\nerb.exe)"),
            R"({"env":{"NERB":"C:/build/bin/nerb.exe","LIVE":"C:/build/bin/nerb.exe live"},)"
            R"("hooks":{}})");
  EXPECT_EQ(settings_json_text("/opt/nerb"),
            R"({"env":{"NERB":"/opt/nerb","LIVE":"/opt/nerb live"},"hooks":{}})");
}

// What a path may hold that JSON does not take as it is; backslashes still become slashes.
TEST(SettingsJson, EscapesWhatJsonNeedsInThePath) {
  const struct {
    std::string_view path;
    std::string_view written;
  } cases[] = {
      {R"(/opt/say "hi"/nerb)", R"(/opt/say \"hi\"/nerb)"},
      {"/opt/tab\there/nerb", R"(/opt/tab\u0009here/nerb)"},
      {"/opt/line\nend\x1f/nerb", R"(/opt/line\u000aend\u001f/nerb)"},
      {R"(C:\a"b\nerb.exe)", R"(C:/a\"b/nerb.exe)"},
      {"/opt/caf\xc3\xa9/nerb", "/opt/caf\xc3\xa9/nerb"},
  };
  for (const auto& c : cases) {
    const std::string written(c.written);
    EXPECT_EQ(settings_json_text(c.path), R"({"env":{"NERB":")" + written + R"(","LIVE":")" +
                                              written + R"( live"},"hooks":{}})")
        << c.path;
  }
}

TEST(SandboxHome, HoldsExactlyTheTwoSettingsFilesAndIsRemovedAtTheEnd) {
  std::filesystem::path root;
  {
    const SandboxHome home = SandboxHome::create(R"(C:\tools\nerb.exe)", nullptr);
    root = home.path();
    EXPECT_EQ(read_file(root / ".claude" / "settings.json"),
              R"({"env":{"NERB":"C:/tools/nerb.exe","LIVE":"C:/tools/nerb.exe live"},"hooks":{}})");
    const std::string registry = read_file(root / ".claude" / "LIVE_AGENT_IDS.json");
    EXPECT_EQ(registry, R"({"ids":[],"last_used":""})");
    EXPECT_EQ(registry.size(), 25u);
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      entries.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".claude", ".claude/LIVE_AGENT_IDS.json",
                                                 ".claude/settings.json"}));
#ifndef _WIN32
    const auto perms = std::filesystem::status(root).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
#endif
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(SandboxHome, IsRemovedWhenTheCheckFailsAfterCreatingIt) {
  std::filesystem::path root;
  try {
    const SandboxHome home = SandboxHome::create("/nonexistent/nerb", nullptr);
    root = home.path();
    std::filesystem::create_directories(root / ".qor" / "nerbery" / "x");
    expect_contains("", "READY:testid", "got: ");
  } catch (const CheckFailure&) {
  }
  ASSERT_FALSE(root.empty());
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(SandboxHome, RemovalDoesNotFollowLinksOutOfIt) {
  std::filesystem::path outside_file;
  auto outside = platform::TempDir::create("nerb-outside-");
  outside_file = outside.path() / "keep.txt";
  std::ofstream(outside_file) << "keep";
  std::filesystem::path root;
  {
    const SandboxHome home = SandboxHome::create("/x/nerb", nullptr);
    root = home.path();
    std::error_code error;
    std::filesystem::create_directory_symlink(outside.path(), root / "link", error);
    if (error) GTEST_SKIP() << "cannot make links here: " << error.message();
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_EQ(read_file(outside_file), "keep");
}

}  // namespace
}  // namespace nerb::frame
