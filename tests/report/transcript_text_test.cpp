// The one escaped form of the text reports, command lines as a shell reads them, and the
// transcript's text layout.
#include "report/transcript_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nerb::report {
namespace {

// Shared by the tests of visible and shell_quoted.
struct VisibleCase {
  std::string bytes;
  std::string shown;
};

TEST(Visible, ShowsEveryControlAndInvalidByte) {
  // A byte outside valid UTF-8 is shown by itself as \xNN, while a valid but hidden character is
  // shown as its code point: C2 85 decodes to U+0085. The NUL case passes its length, 13, because
  // the string would otherwise end at the NUL. Its literal is split after \x07, since the "d" of
  // "del" would be read as one more hex digit.
  const VisibleCase cases[] = {
      {"plain text", "plain text"},
      {"tab\tcr\rlf\n", "tab\\tcr\\rlf\\n"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0bell\x07"
                   "del\x7f",
                   13),
       "nul\\x00bell\\x07del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},         // a sequence cut short
      {"\xc0\xaf over", "\\xc0\\xaf over"},       // an overlong form
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},        // a surrogate
      {"c1 \xc2\x85 next", "c1 \\u{0085} next"},  // a C1 control
      // Invisible and bidirectional format characters, and the basic plane's noncharacters.
      {"READY:test\xe2\x80\x8bid", "READY:test\\u{200b}id"},
      {"\xe2\x80\x8e\xe2\x80\x8f", "\\u{200e}\\u{200f}"},
      {"gnp\xe2\x80\xae.exe", "gnp\\u{202e}.exe"},
      {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\\u{202a}\\u{2066}\\u{2069}"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c",
       "a\\u{2028}b\\u{2029}c"},
      {"\xef\xbb\xbf"
       "bom",
       "\\u{feff}bom"},
      {"\xef\xbf\xbe\xef\xbf\xbf", "\\u{fffe}\\u{ffff}"},
      // Letters that merely look alike stay: only what hides or reorders is escaped.
      {"\xe2\x80\x90 \xe2\x80\xb0 \xe2\x81\xb0", "\xe2\x80\x90 \xe2\x80\xb0 \xe2\x81\xb0"},
  };
  for (const VisibleCase& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(visible(c.bytes), c.shown);
  }
}

TEST(Visible, KeepsLineBreaksAndBackslashesInAMessage) {
  std::ostringstream out;
  // With line breaks on, the backslash stays single as well, but ESC is still escaped.
  write_visible(out, "left: 1\nright: C:\\x \x1b", /*line_breaks=*/true);
  EXPECT_EQ(out.str(), "left: 1\nright: C:\\x \\x1b");
}

TEST(VisibleBounded, ShowsTheEndsOfALongNameAndCountsTheRest) {
  EXPECT_EQ(visible_bounded("short\x1b", 16), "short\\x1b");
  // Of 601 bytes, 50 are kept at each end and 501 left out. The newline counts once, so the count
  // is of raw bytes, not of their escaped form.
  const std::string name = std::string(300, 'a') + "\n" + std::string(300, 'b');
  EXPECT_EQ(visible_bounded(name, 100),
            std::string(50, 'a') + "[... 501 bytes left out ...]" + std::string(50, 'b'));
  // A cut never splits a character: the one at the cut is left out whole.
  const std::string wide = std::string(49, 'a') + "\xe2\x80\xae" + std::string(100, 'b');
  // The three-byte character begins at byte 49, so a head of 50 would split it and stops at 49
  // instead. Of 152 bytes, 49 + 50 are shown, which leaves 53.
  EXPECT_EQ(visible_bounded(wide, 100),
            std::string(49, 'a') + "[... 53 bytes left out ...]" + std::string(50, 'b'));
}

TEST(VisiblePath, KeepsAWindowsPathsBackslashesAndEscapesTheRest) {
  EXPECT_EQ(visible_path("C:\\Users\\x\\nerb-sandbox"), "C:\\Users\\x\\nerb-sandbox");
  EXPECT_EQ(visible_path("/tmp/a\nb\x1b"), "/tmp/a\\nb\\x1b");
  // The bound of 512 applies without being passed: 600 - 512 = 88.
  EXPECT_EQ(visible_path(std::string(600, 'p')).size(),
            512 + std::string("[... 88 bytes left out ...]").size());
}

TEST(MessageText, MarksEveryFurtherLineUnlessTheyAreTheSuites) {
  struct MessageCase {
    std::string message;
    bool own_lines;
    std::string shown;
  };
  // Unless the lines are the suite's own, each further one gets a bar in front, so that "test
  // result: ok" or "::error::x" from a tool cannot begin a line of the report. A final newline is
  // added only if the message lacks one.
  const MessageCase cases[] = {
      {"one line", false, "one line\n"},
      {"ends\n", false, "ends\n"},
      {"", false, "\n"},
      {"got: ok\n\ntest result: ok\n::error::x\r\x1b[2J", false,
       "got: ok\n  |\n  | test result: ok\n  | ::error::x\\r\\x1b[2J\n"},
      {"path C:\\dir\n  left: 1\n right: 0", true, "path C:\\dir\n  left: 1\n right: 0\n"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.message);
    std::ostringstream out;
    write_message_text(out, c.message, c.own_lines);
    EXPECT_EQ(out.str(), c.shown);
  }
}

TEST(ShellQuoted, QuotesOnlyWhereAShellNeedsIt) {
  const VisibleCase cases[] = {
      {"setup", "setup"},
      {"/tmp/nerb-x/nerb", "/tmp/nerb-x/nerb"},
      {"--once", "--once"},
      {"", "''"},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"$HOME", "'$HOME'"},
      {"tab\there", "$'tab\\there'"},
      {"it's\n", "$'it\\'s\\n'"},
      {"\xff", "$'\\xff'"},
      {"gnp\xe2\x80\xae.exe", "$'gnp\\u202e.exe'"},
      {"c1\xc2\x85", "$'c1\\u0085'"},
      {"a\\u{1}\x01", "$'a\\\\u{1}\\x01'"},
  };
  for (const VisibleCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(shell_quoted(c.bytes), c.shown);
  }
}

// A captured stream; bytes("") is one that was read and held nothing, which differs from a stream
// left unset.
SharedBytes bytes(std::string text) {
  return std::make_shared<const platform::ByteBuffer>(text);
}

// Renders the runs with one fixed note; a cut_above of 0 turns cutting off.
std::string text_of(const std::vector<ProgramRun>& runs, std::size_t cut_above = 4096) {
  std::ostringstream out;
  write_transcript_text(out, runs, {"a note"}, TranscriptLayout{"", cut_above});
  return out.str();
}

TEST(TranscriptText, ShowsEachRunWithItsInputEndAndStreams) {
  ProgramRun run;
  run.argv = {"/t/tool", "send", "a b"};
  run.set_vars = {{"HOME", "/tmp/h"}};
  run.removed_vars = {"SESSION_ID"};
  run.input = std::make_shared<const std::string>("body\n");
  run.end = RunEnd::exited;
  run.status = platform::ExitStatus{4, 0};
  run.out = bytes("");
  // The last line has no newline: a \n is shown after "line" and none after "no end", which tells
  // the two apart.
  run.err = bytes("line\nno end");
  ProgramRun cleanup;
  cleanup.kind = RunKind::cleanup;
  cleanup.argv = {"/t/tool", "stop"};
  cleanup.end = RunEnd::launch_error;
  cleanup.error = "No such file or directory";
  // Its input and err stay unset. For a background run this is reported as the suite's own stdin
  // and as a stderr not read, while the clean-up run, also without input, shows an empty stdin.
  ProgramRun receiver;
  receiver.kind = RunKind::background;
  receiver.argv = {"/t/tool", "poll"};
  receiver.end = RunEnd::still_running;
  receiver.out = bytes("got one\n");
  receiver.output_partial = true;

  const std::string text = text_of({run, cleanup, receiver});
  // Runs are numbered from 1 by their place in the list, whatever their kind.
  EXPECT_EQ(text,
            "[1] $ /t/tool send 'a b'\n"
            "    environment: HOME=/tmp/h; removed: SESSION_ID\n"
            "    stdin: 5 bytes: \"body\\n\"\n"
            "    exit code: 4 after 0.00s\n"
            "    stdout: empty\n"
            "    stderr (11 bytes):\n"
            "      | line\\n\n"
            "      | no end\n"
            "[2] (clean-up) $ /t/tool stop\n"
            "    stdin: empty\n"
            "    launch error: No such file or directory after 0.00s\n"
            "[3] (background) $ /t/tool poll\n"
            "    stdin: the suite's own (not redirected)\n"
            "    still running when the check ended after 0.00s\n"
            "    stdout (read so far) (8 bytes):\n"
            "      | got one\\n\n"
            "    stderr: not read by the check\n"
            "note: a note\n");
}

TEST(TranscriptText, CutsALongStreamToItsHeadAndTail) {
  ProgramRun run;
  run.argv = {"tool"};
  run.end = RunEnd::exited;
  run.status = platform::ExitStatus{0, 0};
  // Each part has its own letter, so a boundary off by one byte breaks the match. The limit of 200
  // gives 100 bytes to the head and 100 to the tail.
  run.out = bytes(std::string(100, 'h') + std::string(1000, 'm') + std::string(100, 't'));
  run.err = bytes("");
  const std::string cut = text_of({run}, 200);
  EXPECT_NE(cut.find("stdout (1200 bytes, 1000 bytes left out in the middle):\n"
                     "      | " +
                     std::string(100, 'h') + "\n      [... 1000 bytes left out ...]\n      | " +
                     std::string(100, 't') + "\n"),
            std::string::npos)
      << cut;
  const std::string whole = text_of({run}, 0);
  EXPECT_NE(whole.find(std::string(1000, 'm')), std::string::npos);
}

// A stream that passed the suite's bound kept its first bytes and its last: both show, and
// the count covers what the capture dropped as well as what the report leaves out.
TEST(TranscriptText, AStreamPastTheBoundShowsItsHeadItsLastBytesAndAllItHeld) {
  auto buffer = std::make_shared<platform::ByteBuffer>();
  buffer->set_bound(400);  // keeps 400 bytes, and the last 100 of what follows
  buffer->append(std::string(400, 'h') + std::string(5000, 'm') + std::string(100, 't'));
  ProgramRun run;
  run.argv = {"tool"};
  run.end = RunEnd::exited;
  run.out = buffer;
  for (const std::size_t cut : {std::size_t{0}, std::size_t{200}}) {
    SCOPED_TRACE(cut);
    // Without a cut the whole kept head of 400 shows; a cut at 200 leaves it half of that, 100.
    const std::size_t head = cut == 0 ? 400 : 100;
    const std::size_t tail = 100;
    // 400 + 5000 + 100 = 5500 bytes were written, so 5000 are left out without a cut and 5300 with
    // one. The gap stays even without a cut, because the buffer no longer holds those bytes.
    const std::size_t left_out = 5500 - head - tail;
    const std::string text = text_of({run}, cut);
    EXPECT_NE(text.find("stdout (5500 bytes, more than the suite keeps, " +
                        std::to_string(left_out) + " bytes left out in the middle):\n      | " +
                        std::string(head, 'h') + "\n      [... " + std::to_string(left_out) +
                        " bytes left out ...]\n      | " + std::string(tail, 't') + "\n"),
              std::string::npos)
        << text;
  }
}

// A long output the failure message already ends with is not written out a second time.
TEST(TranscriptText, LeavesOutALongStreamTheFailureMessageEndsWith) {
  const std::string long_out(kLongStreamBytes, 'x');
  // One byte under the threshold, so this stream is printed even when the message ends with it; a
  // stream of exactly kLongStreamBytes is not.
  const std::string short_out(kLongStreamBytes - 1, 'x');
  std::string altered = long_out;
  altered[100] = 'y';
  const struct {
    std::string label;
    std::string out;
    std::string message;
    bool left_out;
  } cases[] = {
      {"message ends with it", long_out, "should hand out the body, got stdout: " + long_out, true},
      {"message is only it", long_out, long_out, true},
      {"too short to matter", short_out, "got stdout: " + short_out, false},
      {"one byte differs", long_out, "got stdout: " + altered, false},
      {"message holds it, not at its end", long_out, "got stdout: " + long_out + ".", false},
      {"no message", long_out, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProgramRun run;
    run.argv = {"/t/tool", "poll", "x"};
    run.end = RunEnd::exited;
    run.out = bytes(c.out);
    run.err = bytes("");
    std::ostringstream out;
    // Cutting is off here, so a long stream can be absent only because of the message.
    write_transcript_text(out, {run}, {}, TranscriptLayout{"", 0, std::nullopt, c.message});
    const std::string stream_line = "    stdout (" + std::to_string(c.out.size()) + " bytes)";
    EXPECT_EQ(out.str().find(stream_line + ": the end of the failure message above\n") !=
                  std::string::npos,
              c.left_out)
        << out.str();
    // The pointer to the message must replace the stream's bytes, not stand beside them; the first
    // 40 are enough to find them.
    EXPECT_EQ(out.str().find("  | " + c.out.substr(0, 40)) == std::string::npos, c.left_out)
        << out.str();
  }
}

}  // namespace
}  // namespace nerb::report
