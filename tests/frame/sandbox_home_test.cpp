/*
 * Checks the settings text made for a tool path, and the life of the temporary home that holds it.
 * The home tests copy the home's path into a variable outside the block that owns the home, let
 * that block end normally or by an exception, and then look at the disk, since removal is tied to
 * the object's destruction. The last test also binds a check context, so that the listing made for
 * a failed check can be read from its transcript.
 */
#include "frame/sandbox_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "frame/failure.h"
#include "frame/perch_fixture.h"
#include "harness/check_context.h"
#include "platform/temp_dir.h"

namespace nerb::frame {
namespace {

// Reads in binary mode so that line ends are compared as they are on disk. A file that cannot be
// opened gives an empty string, not an error, so a missing file shows up as a mismatch with the
// expected text.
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
      {"/opt/tab\there/nerb", R"(/opt/tab\there/nerb)"},
      {"/opt/line\nend\x1f/nerb", R"(/opt/line\nend\u001f/nerb)"},
      {R"(C:\a"b\nerb.exe)", R"(C:/a\"b/nerb.exe)"},
      {"/opt/caf\xc3\xa9/nerb", "/opt/caf\xc3\xa9/nerb"},
  };
  // Each path goes in as raw characters and comes out escaped: in the second case one tab
  // character becomes a backslash and a t, while the two bytes of the accented letter in the last
  // case pass through unchanged.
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
      // generic_string gives forward slashes on Windows too, so one expected list serves every
      // platform.
      entries.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    }
    // Directory iteration has no set order. After sorting, a folder comes before what it holds,
    // and LIVE_AGENT_IDS.json before settings.json because capitals sort before small letters.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".claude", ".claude/LIVE_AGENT_IDS.json",
                                                 ".claude/settings.json"}));
#ifndef _WIN32
    // The mask keeps the nine read, write and execute bits, so the owner must have all three and
    // group and others none (0700); set-id and sticky bits are not compared.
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
    expect_contains(DecodedText(""), "READY:testid", "got: ");
  } catch (const CheckFailure&) {
  }
  // A CheckFailure from create itself would also land in the catch and leave root empty; without
  // this line the next expectation would then hold though no home was ever made.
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
    // Making a symbolic link can need a privilege on Windows, so a refusal skips the test instead
    // of failing it.
    if (error) GTEST_SKIP() << "cannot make links here: " << error.message();
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_EQ(read_file(outside_file), "keep");
}

// What a failed check's home held is listed before it goes, telling the check's own files,
// the perch fixture's among them, from what the tool made or changed; a passing check's is not.
TEST(SandboxHome, ListsWhatItHeldWhenTheCheckFailsWithTheChecksOwnFilesMarked) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "failing" : "passing");
    report::Transcript transcript;
    platform::ProcessScope scope;
    const harness::CheckContext context{"/x/nerb", &scope, &transcript, false};
    const harness::CheckContextBinding binding(context);
    try {
      const SandboxHome home = create_sandbox_home();
      const std::filesystem::path data_root = home.path() / ".qor";
      write_perch_fixture(data_root, "fixbird", "listener", "test-session");
      // Overwrites the fixture's file with a plain stream, not through the fixture writer, which
      // is what turns its mark into check_then_changed.
      std::ofstream(data_root / "nerbery" / "fixbird" / "info.json") << "{}";
      // Made with plain file calls as well, so this folder and the file in it stand for the tool's
      // work and are marked as such.
      std::filesystem::create_directories(data_root / "nerbery" / "toolbird");
      std::ofstream(data_root / "nerbery" / "toolbird" / "info.json")
          << R"({"nerb_id":"toolbird"})";
      if (fails) fail_plain("the check failed");
    } catch (const CheckFailure&) {
    }
    // Read after the try block, when home has been destroyed and its listing, if there is one, is
    // already in the transcript.
    const std::vector<report::FolderListing> listings = transcript.sandbox_listings();
    if (!fails) {
      EXPECT_TRUE(listings.empty());
      continue;
    }
    ASSERT_EQ(listings.size(), 1u);
    std::map<std::string, report::WrittenBy> by;
    for (const report::ListedEntry& entry : listings[0].entries) by[entry.path] = entry.by;
    using report::WrittenBy;
    EXPECT_EQ(by, (std::map<std::string, WrittenBy>{
                      {".claude", WrittenBy::check},
                      {".claude/LIVE_AGENT_IDS.json", WrittenBy::check},
                      {".claude/settings.json", WrittenBy::check},
                      // Made by the fixture writer on its way to the perch's inbox.
                      {".qor", WrittenBy::check},
                      {".qor/nerbery", WrittenBy::check},
                      {".qor/nerbery/fixbird", WrittenBy::check},
                      {".qor/nerbery/fixbird/inbox", WrittenBy::check},
                      {".qor/nerbery/fixbird/info.json", WrittenBy::check_then_changed},
                      {".qor/nerbery/fixbird/ready", WrittenBy::check},
                      {".qor/nerbery/toolbird", WrittenBy::tool},
                      {".qor/nerbery/toolbird/info.json", WrittenBy::tool},
                  }));
  }
}

}  // namespace
}  // namespace nerb::frame
