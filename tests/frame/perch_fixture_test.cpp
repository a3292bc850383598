// A perch laid out by hand must look to the tool like one it registered itself.
#include "frame/perch_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/temp_dir.h"

namespace nerb::frame {
namespace {

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line ends as stored, so a stray carriage return would show in the
  // comparison.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(PerchFixture, LaysOutInboxReadyMarkerAndAOneLineRecord) {
  const platform::TempDir root = platform::TempDir::create("nerb-perch-fixture-");
  // The id becomes the directory name as well as the record's nerb_id, while the state and session
  // go into the record only.
  write_perch_fixture(root.path(), "testbird-w1", "working", "test-session");
  const std::filesystem::path perch = root.path() / "nerbery" / "testbird-w1";
  EXPECT_TRUE(std::filesystem::is_directory(perch / "inbox"));
  EXPECT_TRUE(std::filesystem::is_empty(perch / "inbox"));
  EXPECT_EQ(read_file(perch / "ready"), "");
  // The whole text is compared, so key order, spacing and the lack of a final line feed all count,
  // not just the values.
  EXPECT_EQ(read_file(perch / "info.json"),
            R"({"nerb_id":"testbird-w1","pid":999999,"mode":"listen",)"
            R"("started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"working"})");
}

}  // namespace
}  // namespace nerb::frame
