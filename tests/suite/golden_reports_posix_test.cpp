// Whole reports of a few faulty tools, held byte for byte against approved baselines in
// tests/report/golden/: each fixture is run through the suite once per format (pretty off a
// terminal with the JUnit file beside it, terse, JSON) and what varies between runs is
// masked (golden_mask.h). A changed text shows as a diff of its baseline; to approve one,
// run scripts/approve-golden.sh.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/suite/golden_baseline.h"
#include "tests/suite/golden_mask.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = NERB_GOLDEN_DIR;
const fs::path kActualDir = NERB_GOLDEN_ACTUAL_DIR;
const fs::path kReadme = NERB_README_PATH;

// Each fixture's folder; its tool is <folder>/nerb.
constexpr std::string_view kRunFolderPattern = "/tmp/nerb-golden-XXXXXX";

struct GoldenCase {
  const char* label;  // the baselines' file names start with it
  const char* check;
  const char* script;  // the fake tool after its "#!/bin/sh" line; null: nothing at its path
  std::vector<std::string> extra;
  int exit_status;
};

void PrintTo(const GoldenCase& c, std::ostream* out) {
  *out << c.label;
}

// Each fixture's text must not hang on timing: every process a check watches either ends at
// once or runs until the suite stops it, and none ends near one of the check's deadlines.
const GoldenCase kCases[] = {
    {"tag_on_the_wrong_stream", "native_setup", R"sh(printf 'READY:%s\n' "$2")sh", {}, 1},
    // Stopped by a time limit of 1 s, long before its sleep would end.
    {"time_limit",
     "native_setup",
     R"sh(case "$1" in setup) exec sleep 30 ;; esac)sh",
     {"--timeout", "1"},
     1},
    {"launch_failure", "native_setup", nullptr, {}, 1},
    // Hands out the body's first line at once, long before the delivery, so that the
    // timeline's order is fixed: the receiver has ended when the 500 ms settle is over.
    {"cut_body",
     "strict_message_body_arrives_byte_for_byte",
     R"sh(case "$1" in
  setup) mkdir -p "$QOR_HOME/nerbery/$2/inbox" && : > "$QOR_HOME/nerbery/$2/ready"
    echo "READY:$2" >&2 ;;
  poll) printf 'strict body, first line\n__REPLY_TO__:bodysender\n' ;;
  deliver|send) cat > /dev/null; echo "SENT:$2" >&2 ;;
  stop) echo "STOPPED:$2" >&2 ;;
esac)sh",
     {"--strict"},
     1},
    // A correct setup that leaves a sleep behind; it waits (5 s at most) until the sleep has
    // replaced its forked shell, so that the command line the suite names is always the same.
    {"leftovers",
     "native_setup",
     R"sh(case "$1" in
  setup) sleep 300 > /dev/null 2>&1 &
    n=0
    until [ "$(ps -o args= -p $!)" = "sleep 300" ] || [ $n -ge 500 ]; do
      n=$((n + 1)); sleep 0.01
    done
    mkdir -p "$QOR_HOME/nerbery/$2/inbox" && : > "$QOR_HOME/nerbery/$2/ready"
    echo "READY:$2" >&2 ;;
esac)sh",
     {"--fail-on-leftovers"},
     1},
    // A carriage return, escape sequences that clear and conceal, forged report lines, a CI
    // command line, a zero-width space inside the tag and a byte that is no UTF-8.
    {"hostile_bytes",
     "native_setup",
     R"sh(printf 'ok\r\n\033[2J\033[8m\n\ncheck native_setup ... ok\n\ntest result: ok. 22 passed; 0 failed\n::error::forged by the tool\nREADY:test\342\200\213id \377\n' >&2)sh",
     {},
     1},
};

// The formats a baseline is kept in, by file name ending.
const char* const kEndings[] = {".pretty.txt", ".terse.txt", ".json", ".xml"};

// A folder of fixed length for one fixture's tool and the suite's sandbox homes: the tool's
// path is written into a file the check lists with its size, so that size must not depend on
// where the machine keeps its temporary files.
class RunFolder {
 public:
  RunFolder() {
    std::string pattern(kRunFolderPattern);
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// What the run printed: its standard output, then its standard error when it wrote any.
std::string printed(const SuiteOutcome& run) {
  if (run.err.empty()) return run.out;
  std::string text = run.out;
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text + "==== standard error ====\n" + run.err;
}

class GoldenReport : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenReport, MatchesItsBaselineInEveryFormat) {
  const GoldenCase& c = GetParam();
  const RunFolder folder;
  const fs::path tool = folder.path() / "nerb";
  if (c.script != nullptr) write_tool(folder.path(), std::string("#!/bin/sh\n") + c.script + "\n");
  const fs::path junit = folder.path() / "report.xml";
  const RunPlaces places{suite_path().string(), tool.string(), folder.path().string(),
                         fs::canonical(folder.path()).string()};
  // The suite's sandbox homes go into the folder; what a test runner may have set for the
  // test itself would change the suite's run.
  const std::vector<platform::EnvVar> overrides = {{"TMPDIR", folder.path().string()}};
  const std::vector<std::string> removals = {"TEST_TMPDIR", "XML_OUTPUT_FILE", "TEST_SHARD_INDEX",
                                             "TEST_TOTAL_SHARDS", "TEST_SHARD_STATUS_FILE"};

  struct Format {
    std::vector<std::string> args;
    const char* ending;
  };
  const Format formats[] = {
      {{"--junit", junit.string()}, ".pretty.txt"},
      {{"--format", "terse"}, ".terse.txt"},
      {{"--format", "json"}, ".json"},
  };
  for (const Format& format : formats) {
    SCOPED_TRACE(format.ending);
    std::vector<std::string> args = {"--tool", tool.string(), "--exact", c.check};
    args.insert(args.end(), format.args.begin(), format.args.end());
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const SuiteOutcome run =
        run_suite(SuiteLaunch{args, overrides, removals}, std::chrono::seconds(60));
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.status, c.exit_status) << printed(run);
    const std::string name = std::string(c.label) + format.ending;
    if (auto differs = hold_against_baseline(masked(printed(run), places), kGoldenDir / name,
                                             kActualDir / name)) {
      ADD_FAILURE() << *differs;
    }
  }
  const std::string name = std::string(c.label) + ".xml";
  if (auto differs = hold_against_baseline(masked(read_file(junit), places), kGoldenDir / name,
                                           kActualDir / name)) {
    ADD_FAILURE() << *differs;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, GoldenReport, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A baseline whose fixture is gone would hold a text that nothing checks; approving removes it.
TEST(GoldenBaselines, EachBelongsToAFixture) {
  std::set<std::string> known;
  for (const GoldenCase& c : kCases) {
    for (const char* ending : kEndings) known.insert(std::string(c.label) + ending);
  }
  ASSERT_TRUE(fs::is_directory(kGoldenDir)) << kGoldenDir;
  for (const fs::directory_entry& entry : fs::directory_iterator(kGoldenDir)) {
    const std::string name = entry.path().filename().string();
    if (known.count(name) != 0) continue;
    if (approving_baselines()) {
      fs::remove(entry.path());
    } else {
      ADD_FAILURE() << entry.path() << " belongs to no fixture; remove it, or approve the "
                    << "baselines (scripts/approve-golden.sh), which removes it";
    }
  }
}

// The README's example of a failure is the baseline of one fixture with its masks filled in;
// the block follows a marker line that names the baseline.
constexpr std::string_view kReadmeBaseline = "tag_on_the_wrong_stream.pretty.txt";
// What the example fills the masks with. The tool's path is as long as a fixture's, so that
// the size the sandbox listing gives settings.json, which holds that path twice, stays true.
const RunPlaces kReadmePlaces{"build/bin/nerb-acceptance", "/tmp/nerb-tag-on-stdout/nerb", "/tmp",
                              "/tmp"};

// The indented block after the line that starts with `marker`, without its indent; nothing
// when there is no such line.
std::optional<std::string> indented_block_after(const std::string& text,
                                                const std::string& marker) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line) && line.rfind(marker, 0) != 0) {
  }
  if (!lines) return std::nullopt;
  std::string block;
  std::string blanks;  // blank lines are kept only when the block goes on after them
  while (std::getline(lines, line)) {
    if (line.empty()) {
      if (!block.empty()) blanks += '\n';
      continue;
    }
    if (line.rfind("    ", 0) != 0) break;
    block += blanks + line.substr(4) + '\n';
    blanks.clear();
  }
  return block;
}

TEST(GoldenReadme, FailureExampleIsTheBaselineWithItsMasksFilledIn) {
  ASSERT_EQ(kReadmePlaces.tool.size(), kRunFolderPattern.size() + std::string_view("/nerb").size())
      << "the README's tool path " << kReadmePlaces.tool << " must be as long as a fixture's ("
      << kRunFolderPattern << "/nerb): settings.json's size in the sandbox listing counts it twice";
  const std::string marker = "<!-- golden: " + std::string(kReadmeBaseline);
  const std::optional<std::string> example = indented_block_after(read_file(kReadme), marker);
  ASSERT_TRUE(example.has_value())
      << kReadme << " has no line starting with \"" << marker << "\" above its failure example";
  const std::string baseline = read_file(kGoldenDir / kReadmeBaseline);
  const std::string shown = masked(*example, kReadmePlaces);
  if (shown == baseline) return;
  ADD_FAILURE()
      << kReadme << ": the failure example under the line \"" << marker
      << " ...\" no longer matches its golden report " << (kGoldenDir / kReadmeBaseline)
      << ". Replace the example with that file, indented by four spaces, writing <tool> as "
      << kReadmePlaces.tool << ", <suite> as " << kReadmePlaces.suite
      << ", <home> as a sandbox home (/tmp/nerb-sandbox-hvwgvY) and each <dur> as a duration "
      << "(0.01); the recipe in docs/reading-a-failure.md prints it so. The text of the README "
      << "around it may need the same change.\n"
      << unified_diff(baseline, shown, "golden/" + std::string(kReadmeBaseline),
                      "README.md, masked");
}

}  // namespace
}  // namespace nerb::test
