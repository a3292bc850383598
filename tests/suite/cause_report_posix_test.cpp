// What a failure report says of the tool's own doing, read from the reports of faulty tools
// in the pretty, JSON and JUnit formats: the exit code it gave, how close it came to the fixed
// times, and what the run left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "platform/temp_dir.h"
#include "strict/strict_text.h"
#include "tests/suite/failure_reports.h"
#include "tests/suite/late_receiver_tool.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

// The strict profile's checks, as --list names them.
std::size_t strict_check_count() {
  const SuiteOutcome listed = run_suite(SuiteLaunch{{"--list", "--strict", "strict_"}, {}, {}});
  std::istringstream lines(listed.out);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) count += line.starts_with("strict_");
  return count;
}

TEST(ExitCodeFailure, SaysWhatTheToolExitedWithAndWroteUnderTheUnchangedMessage) {
  const Reports r =
      reports_of("printf 'nobody here\\n' ; echo 'OFFLINE:all ' >&2; exit 3", "native_list_empty");
  const std::string message =
      "assertion `left == right` failed: list empty should exit 0\n  left: 3\n right: 0";
  const std::vector<std::string> observed = {
      "the tool exited 3; expected 0",
      "stdout of [1]: \"nobody here\\n\"; stderr of [1]: OFFLINE:all"};
  expect_holds(r.pretty, {message + "\n" + observed[0] + "\n" + observed[1] + "\n"});
  EXPECT_EQ(r.pretty.find("(right)"), std::string::npos) << r.pretty;
  ASSERT_TRUE(r.event.is_object());
  EXPECT_EQ(r.event.at("message"), message);
  EXPECT_EQ(r.event.at("observed"), nlohmann::json(observed));
  // The exit code and the streams as data, beside their sentences.
  ASSERT_TRUE(r.event.contains("facts")) << r.event.dump(2);
  EXPECT_EQ(r.event.at("facts"), nlohmann::json::parse(R"([
      {"kind":"exit_code","run":1,"exit_code":3,"expected_exit_code":0,
       "sentence":"the tool exited 3; expected 0"},
      {"kind":"streams_at_exit","run":1,"stdout_bytes":12,"stderr_bytes":13,
       "sentence":"stdout of [1]: \"nobody here\\n\"; stderr of [1]: OFFLINE:all"}])"));
  expect_holds(r.junit,
               {"type=\"assertion\">" + message + "\n" + observed[0] + "\n" + observed[1]});
  // The headline a CI server shows: the message, then the first thing the suite saw.
  expect_holds(r.junit, {"<failure message=\"assertion `left == right` failed: list empty should "
                         "exit 0&#10;  left: 3&#10; right: 0&#10;the tool exited 3; expected 0\" "
                         "type=\"assertion\">"});
}

TEST(ClosingLine, NamesTheStrictProfileOnlyWhenItWasNotRun) {
  const std::size_t strict = strict_check_count();
  ASSERT_GT(strict, 0u);
  const std::string note =
      "strict profile not run: " + std::to_string(strict) + " more checks with --strict";
  const Reports without = reports_of("exit 3", "native_list_empty");
  expect_holds(without.pretty, {"; finished in ", "s; " + note + "\n"});
  EXPECT_EQ(without.suite_end.at("strict_not_run"), strict);
  expect_holds(without.junit, {"<property name=\"strict_profile\" value=\"" + note + "\"/>"});

  const Reports with = reports_of("exit 3", "native_list_empty", {"--strict"});
  EXPECT_EQ(with.pretty.find("strict profile"), std::string::npos) << with.pretty;
  ASSERT_TRUE(with.suite_end.is_object());
  EXPECT_FALSE(with.suite_end.contains("strict_not_run"));
  EXPECT_EQ(with.junit.find("strict_profile"), std::string::npos);
}

// A receiver that registers 800 ms after its start, past the 500 ms settle; without the
// "#!/bin/sh" line, which reports_of writes itself.
std::string late_receiver_script() {
  const std::string script = late_receiver_tool("    sleep 0.8");
  return script.substr(script.find('\n') + 1);
}

TEST(Margins, AFailedRunShowsThemInEveryFormatAndTheRepeatSummaryInWords) {
  const std::string settle =
      "margin: settle: not seen within 500 ms (the receiver's perch had not appeared when the "
      "500 ms settle ended)";
  const Reports once = reports_of(late_receiver_script(), "native_poll_and_deliver");
  expect_holds(once.pretty, {"deliver should confirm SENT:p2ptest, got: ", "\n" + settle + "\n"});
  ASSERT_TRUE(once.event.is_object());
  const nlohmann::json& margin = once.event.at("margins").at(0);
  EXPECT_EQ(margin.at("step"), "settle");
  EXPECT_TRUE(margin.at("used_ms").is_null());
  expect_holds(once.junit, {"\n" + settle});

  const Reports repeated =
      reports_of(late_receiver_script(), "native_poll_and_deliver", {"--repeat", "2"});
  expect_holds(repeated.pretty_all,
               {"        the receiver's perch had not appeared when the 500 ms settle ended, in 2 "
                "of 2 runs\n"});
  ASSERT_TRUE(repeated.event.is_object());
  EXPECT_EQ(repeated.event.at("repeats").at("margins").at(0).at("not_seen"), 2);
  expect_holds(repeated.junit, {"\n" + settle});
}

// A fault, and what the suite observed of it, in every format: the lines under the message
// (JSON "observed"), and for a check with a background receiver its timeline.
struct CauseCase {
  std::string label;
  std::string check;
  std::string script;
  std::vector<std::string> extra;
  std::string message_start;          // the fixed message, unchanged
  std::vector<std::string> observed;  // starts of the observed lines, in order
  std::vector<std::string> timeline;  // starts of entries ("what") that must be on it, in order
  // What a report that took its facts from the wrong source would say: in no format.
  std::vector<std::string> not_said = {};
  // The JSON "facts" that must be there, in order, each as the fields it must hold ("*": any
  // value, but there).
  std::vector<std::string> facts = {};
};

void PrintTo(const CauseCase& c, std::ostream* out) {
  *out << c.label;
}

// A receiver that registers, hands out what it holds once a normal send comes, and never exits.
const std::string kWokenRunsOn = R"(case "$1 $2" in
  "poll parent") mkdir -p "$QOR_HOME/nerbery/parent" && : > "$QOR_HOME/nerbery/parent/ready"
    while [ ! -e "$QOR_HOME/go" ]; do sleep 0.05; done
    echo REAL_MESSAGE; echo DEFERRED_NOTICE; exec sleep 30 ;;
  "send parent") cat > /dev/null
    case "$*" in *--deferred*) ;; *) : > "$QOR_HOME/go" ;; esac ;;
esac)";

// A receiver whose perch is made elsewhere and moved into place at +800 ms, its marker's
// file time set back to its start; a delivery that claims to have reached it.
const std::string kMovedPerch = R"(case " $* " in
  *" poll "*" --setup "*) start=$(date +%s.%N)
    ( sleep 0.9; touch -d "@$start" "$QOR_HOME/nerbery/$2/ready" ) > /dev/null 2>&1 &
    sleep 0.8 ;;
  *" deliver "*) cat > /dev/null; echo "SENT:$2" >&2; exit 0 ;;
esac
exec ')" + reference_tool_path().string() +
                                R"(' "$@")";

// A receiver that registers and, once a normal send comes, runs `woken`.
std::string woken_receiver(const std::string& woken) {
  return R"(case "$1 $2" in
  "poll parent") mkdir -p "$QOR_HOME/nerbery/parent" && : > "$QOR_HOME/nerbery/parent/ready"
    while [ ! -e "$QOR_HOME/go" ]; do sleep 0.05; done
    )" + woken +
         R"( ;;
  "send parent") cat > /dev/null
    case "$*" in *--deferred*) ;; *) : > "$QOR_HOME/go" ;; esac ;;
esac)";
}

const CauseCase kCauseCases[] = {
    {"tag_on_the_other_stream",
     "native_setup",
     R"(printf 'READY:%s\n' "$2")",
     {},
     "setup stderr should contain 'READY:testid', got: ",
     {"the tool wrote READY:testid on stdout of [1], not on stderr"},
     {},
     {},
     {R"({"kind":"tag_on_other_stream","run":1,"stream":"stdout","read_stream":"stderr",
          "tag":"READY:testid"})"}},
    {"late_receiver",
     "native_poll_and_deliver",
     late_receiver_script(),
     {},
     "deliver should confirm SENT:p2ptest, got: NO_PERCH:p2ptest",
     {"the tool answered NO_PERCH:p2ptest on stderr of [2] where SENT:p2ptest was expected",
      "the receiver's perch p2ptest had not appeared when the 500 ms settle ended; it was still "
      "not there at +"},
     {"[1] started: poll p2ptest --setup --once", "settle ended (500 ms); perch p2ptest not there",
      "[2] started: deliver p2ptest sender", "[2] exited, exit code: 1"},
     {},
     {R"({"kind":"settle_ended","perch":"p2ptest","seen":"absent","settle_ms":500,"at_ms":"*"})",
      R"({"kind":"other_tag","run":2,"stream":"stderr","read_stream":"stderr",
          "tag":"SENT:p2ptest","found":"NO_PERCH:p2ptest"})",
      R"({"kind":"late_perch_look","perch":"p2ptest","seen":"absent","at_ms":"*"})"}},
    {"poll_once_runs_on",
     "native_poll_and_deliver",
     R"(case "$1" in poll) echo 'hello via tcp'; exec sleep 30 ;; deliver) echo SENT:p2ptest >&2 ;; esac)",
     {"--timeout", "3"},
     "check exceeded the time limit of 3 s while running: ",
     {"the receiver (poll p2ptest --setup --once) had written 14 bytes on stdout and was still "
      "running at the time limit; the check was waiting for it to end",
      "the receiver's perch p2ptest had not appeared when the 500 ms settle ended; it was still "
      "not there at +"},
     {"[1] started: poll p2ptest --setup --once", "[2] started: deliver p2ptest sender",
      "[2] exited, exit code: 0"},
     {},
     {R"({"kind":"settle_ended","perch":"p2ptest","seen":"absent"})",
      R"({"kind":"late_perch_look","perch":"p2ptest","seen":"absent"})"}},
    {"woken_receiver_runs_on",
     "deferred_send_does_not_wake_idle_poll",
     kWokenRunsOn,
     {},
     "normal send did not wake poll within 2 s; captured stdout: REAL_MESSAGE\n",
     {"the receiver was woken: its output arrived "},
     {"perch parent ready", "settle ended (500 ms)", "receiver's output arrived",
      "deadline (2000 ms after the send); receiver still running"},
     {},
     {R"({"kind":"perch_seen","perch":"parent","seen":"ready","at_ms":"*"})",
      R"({"kind":"settle_ended","perch":"parent","seen":"ready","settle_ms":500})",
      R"({"kind":"output_arrived","stream":"stdout","after_send_ms":"*","at_ms":"*"})",
      R"({"kind":"wake_deadline","deadline_ms":2000,"after_send_ms":"*","at_ms":"*"})"}},
    // Ready when the suite found it, not when its file time says.
    {"perch_moved_into_place",
     "native_poll_and_deliver",
     kMovedPerch,
     {"--timeout", "2"},
     "check exceeded the time limit of 2 s while running: ",
     {"the receiver's perch p2ptest had not appeared when the 500 ms settle ended; the suite "
      "found it ready at +"},
     {"settle ended (500 ms); perch p2ptest not there", "[1] stopped by the time limit",
      "check failed; perch p2ptest ready by then"},
     {"perch p2ptest ready (its marker's file time)", "ready marker was written at"},
     {R"({"kind":"settle_ended","perch":"p2ptest","seen":"absent"})",
      R"({"kind":"late_perch_look","perch":"p2ptest","seen":"ready","at_ms":"*",
          "marker_file_time_ms":"*"})"}},
    // Exited on the send with nothing on stdout: no output arrived.
    {"woken_receiver_writes_nothing",
     "deferred_send_does_not_wake_idle_poll",
     woken_receiver("exit 0"),
     {},
     "poll must deliver REAL_MESSAGE on normal send; got: ",
     {},
     {"perch parent ready", "[3] started: send parent notifier", "[1] exited, exit code: 0"},
     {"output arrived"},
     {R"({"kind":"perch_seen","perch":"parent","seen":"ready"})",
      R"({"kind":"settle_ended","perch":"parent","seen":"ready"})"}},
    // Exited at once while a child of it held its stdout: the exit watch's end is kept.
    {"receiver_exits_its_child_holds_stdout",
     "native_poll_and_deliver",
     R"(case "$1" in poll) echo 'hello via tcp'; sleep 30 & exit 0 ;; deliver) echo SENT:p2ptest >&2 ;; esac)",
     {"--timeout", "3"},
     "check exceeded the time limit of 3 s while running: ",
     {"the receiver (poll p2ptest --setup --once) had exited (exit code: 0) ",
      "the receiver's perch p2ptest had not appeared when the 500 ms settle ended; it was still "
      "not there at +"},
     {"[1] exited, exit code: 0; its output still held open", "[2] started: deliver p2ptest sender",
      "[1] stopped by the time limit"},
     {"was still running at the time limit"},
     {R"({"kind":"settle_ended","perch":"p2ptest","seen":"absent"})",
      R"({"kind":"late_perch_look","perch":"p2ptest","seen":"absent"})"}},
};

bool holds_fields(const nlohmann::json& fact, const nlohmann::json& wanted) {
  for (const auto& [key, value] : wanted.items()) {
    if (!fact.contains(key)) return false;
    if (value != "*" && fact.at(key) != value) return false;
  }
  return true;
}

// The JSON "facts" hold `wanted` in order, and each fact's words are the very ones the report
// shows: its sentence among the observed lines, its timeline line at its time.
void expect_facts(const Reports& r, const std::vector<std::string>& wanted) {
  if (wanted.empty()) return;
  ASSERT_TRUE(r.event.contains("facts")) << r.event.dump(2);
  const nlohmann::json& facts = r.event.at("facts");
  std::size_t next = 0;
  for (const nlohmann::json& fact : facts) {
    if (next < wanted.size() && holds_fields(fact, nlohmann::json::parse(wanted[next]))) ++next;
    if (fact.contains("sentence")) {
      expect_holds(r.event.at("observed").dump(), {nlohmann::json(fact.at("sentence")).dump()});
      // The JUnit report comes of the JSON's run; the pretty one, of a run of its own.
      // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
      std::string line = "\n";
      line += fact.at("sentence").get<std::string>();
      line += '\n';
      expect_holds(r.junit, {line});
    }
    if (fact.contains("timeline_line")) {
      ASSERT_TRUE(r.event.contains("timeline")) << r.event.dump(2);
      const nlohmann::json entry = {{"at_ms", fact.at("at_ms")},
                                    {"what", fact.at("timeline_line")}};
      EXPECT_NE(std::find(r.event.at("timeline").begin(), r.event.at("timeline").end(), entry),
                r.event.at("timeline").end())
          << entry.dump() << "\nnot in:\n"
          << r.event.at("timeline").dump(2);
    }
  }
  EXPECT_EQ(next, wanted.size()) << "facts:\n" << facts.dump(2);
}

class CauseNotes : public ::testing::TestWithParam<CauseCase> {};

TEST_P(CauseNotes, FollowTheUnchangedMessageInEveryFormat) {
  const CauseCase& c = GetParam();
  const Reports r = reports_of(c.script, c.check, c.extra);
  ASSERT_TRUE(r.event.is_object()) << r.pretty;
  EXPECT_EQ(r.event.at("message").get<std::string>().rfind(c.message_start, 0), 0u)
      << r.event.at("message");
  // Under the message: the observed lines, in order, before anything else.
  const std::size_t message_end = r.pretty.find("\nexpected: ") != std::string::npos
                                      ? r.pretty.find("\nexpected: ")
                                      : r.pretty.find("\ntranscript:");
  std::size_t at = r.pretty.find(c.message_start);
  ASSERT_NE(at, std::string::npos) << r.pretty;
  for (const std::string& line : c.observed) {
    at = r.pretty.find("\n" + line, at);
    EXPECT_LT(at, message_end) << line << "\nin:\n" << r.pretty;
    if (at == std::string::npos) break;
  }
  // A time-out's line comes first, as in the text reports.
  std::vector<std::string> observed;
  if (r.event.contains("time_limit") && r.event.at("time_limit").contains("observed")) {
    observed.push_back(r.event.at("time_limit").at("observed"));
  }
  if (r.event.contains("observed")) {
    for (const nlohmann::json& line : r.event.at("observed")) observed.push_back(line);
  }
  ASSERT_EQ(observed.size(), c.observed.size()) << r.event.dump(2);
  for (std::size_t i = 0; i < observed.size(); ++i) {
    EXPECT_EQ(observed[i].rfind(c.observed[i], 0), 0u) << observed[i];
    EXPECT_NE(r.junit.find("\n" + c.observed[i]), std::string::npos) << c.observed[i];
  }

  expect_facts(r, c.facts);

  if (c.timeline.empty()) {
    EXPECT_EQ(r.pretty.find("timeline"), std::string::npos) << r.pretty;
    EXPECT_FALSE(r.event.contains("timeline"));
    return;
  }
  expect_holds(r.pretty, {"\ntimeline (ms into the check):\n"});
  expect_holds(r.junit, {"\ntimeline (ms into the check):\n"});
  ASSERT_TRUE(r.event.contains("timeline")) << r.event.dump(2);
  std::size_t entry = 0;
  long long last_ms = 0;
  for (const nlohmann::json& item : r.event.at("timeline")) {
    EXPECT_GE(item.at("at_ms").get<long long>(), last_ms) << "in order";
    last_ms = item.at("at_ms").get<long long>();
    if (entry < c.timeline.size() &&
        item.at("what").get<std::string>().rfind(c.timeline[entry], 0) == 0) {
      ++entry;
    }
  }
  EXPECT_EQ(entry, c.timeline.size()) << r.event.at("timeline").dump(2);
  for (const std::string& what : c.timeline) expect_holds(r.pretty, {"  " + what});
  for (const std::string& wrong : c.not_said) {
    for (const std::string* report : {&r.pretty, &r.junit}) {
      EXPECT_EQ(report->find(wrong), std::string::npos) << wrong << "\nin:\n" << *report;
    }
    EXPECT_EQ(r.event.dump().find(wrong), std::string::npos) << wrong;
  }
}

// A woken receiver that exits on the send and leaves a child that writes one of the two
// messages 3 s later: the wake's margin is its exit, and the output is said with its own time,
// after the exit, in every format.
TEST(WakeMargin, IsTheReceiversExitAndALateWriterIsSaidWithItsTime) {
  const Reports r = reports_of(woken_receiver("( sleep 3; echo REAL_MESSAGE ) & exit 0"),
                               "deferred_send_does_not_wake_idle_poll");
  ASSERT_TRUE(r.event.is_object()) << r.pretty;
  EXPECT_EQ(r.event.at("message"),
            "on wake, poll should drain all messages incl. deferred; got: REAL_MESSAGE\n");
  const nlohmann::json& wake = r.event.at("margins").at(1);
  ASSERT_EQ(wake.at("step"), "wake");
  long long exited_ms = -1;
  long long arrived_ms = -1;
  long long said_after_ms = -1;
  for (const nlohmann::json& item : r.event.at("timeline")) {
    const std::string what = item.at("what");
    if (what == "[1] exited, exit code: 0") exited_ms = item.at("at_ms");
    const std::string arrived = "receiver's output arrived, ";
    if (what.rfind(arrived, 0) == 0) {
      arrived_ms = item.at("at_ms");
      said_after_ms = std::stoll(what.substr(arrived.size()));
      EXPECT_NE(what.find(" ms after it exited (something it left held its stdout open)"),
                std::string::npos)
          << what;
      // The pretty report comes of a run of its own, the JUnit one of the JSON's.
      expect_holds(r.pretty, {"  " + arrived, " ms after it exited (something it left held"});
      expect_holds(r.junit, {"  " + what + "\n"});
    }
  }
  ASSERT_GE(exited_ms, 0) << r.event.at("timeline").dump(2);
  ASSERT_GE(arrived_ms, 0) << r.event.at("timeline").dump(2);
  EXPECT_GE(said_after_ms, 2500);
  EXPECT_NEAR(arrived_ms - exited_ms, said_after_ms, 2);
  // The margin is the exit, well before the output: not the suite's own polling after it.
  EXPECT_LT(wake.at("used_ms").get<long long>() + 2000, said_after_ms) << wake.dump();
  const std::string margin =
      "margin: wake used " + std::to_string(wake.at("used_ms").get<long long>()) + " ms";
  expect_holds(r.pretty, {"margin: wake used "});
  EXPECT_EQ(r.pretty.find("margin: wake used 300 ms"), std::string::npos) << r.pretty;
  expect_holds(r.junit, {margin});
}

// A receiver that exits at once, timed by its exit in every format: the check waits for it
// only after its settle and a delivery, and a process it started may hold its output open
// for 2 s after it exited.
TEST(RealEnd, AReceiverIsTimedByItsExitNotByWhenItWasCollected) {
  struct Case {
    const char* label;
    const char* poll;
  };
  const Case cases[] = {
      {"exits at once", "echo nothing"},
      {"its child holds its output open", "sleep 2 & echo nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Reports r =
        reports_of(std::string(R"(case "$1" in poll) )") + c.poll +
                       R"( ;; deliver) cat > /dev/null; echo SENT:p2ptest >&2 ;; esac)",
                   "native_poll_and_deliver");
    ASSERT_TRUE(r.event.is_object()) << r.pretty;
    EXPECT_EQ(r.event.at("message"),
              "poll should have received the message, got stdout: nothing\n");
    const nlohmann::json& receiver = r.event.at("transcript").at(0);
    const nlohmann::json& delivery = r.event.at("transcript").at(1);
    EXPECT_EQ(receiver.at("state"), "exited");
    EXPECT_LT(receiver.at("ended_at").get<double>(), delivery.at("started_at").get<double>());
    EXPECT_LT(receiver.at("duration").get<double>(), 0.4);
    // The receiver's entry, from its heading to the delivery's.
    for (const std::string* report : {&r.pretty, &r.junit}) {
      const std::size_t start = report->find("[1] (background)");
      ASSERT_NE(start, std::string::npos) << *report;
      const std::string entry = report->substr(start, report->find("[2] $", start) - start);
      expect_holds(entry, {"exit code: 0 after 0.0"});
    }
  }
}

// A body cut after its first line, on the way in or on the way out. Where the tool's copy
// ends is said in words, line and column, beside each first difference; a copy the tool kept
// in the inbox is set beside the body too, so that the two sides are told apart; in every
// format.
struct CutBodyCase {
  const char* label;
  const char* fault;        // shell commands run before the reference tool, with REF set
  std::size_t differences;  // the handed-out body's, then a stored copy's
  const char* observed;     // a piece of an observed line; empty: none expected
};

// A poll that hands out the first line of each stored message and its sender, and leaves the
// message where it is.
#define NERB_POLL_KEEPS_FIRST_LINE                                                          \
  "case \"$1\" in poll) sleep 1; for f in \"$QOR_HOME/nerbery/$2/inbox/\"*.msg; do sed -n " \
  "2p \"$f\"; echo __REPLY_TO__:bodysender; done; exit 0 ;; esac\n"

const CutBodyCase kCutBodyCases[] = {
    {"on_delivery", R"(case "$1" in deliver) head -n 1 | "$REF" "$@"; exit $? ;; esac)", 1, ""},
    {"on_hand_out", NERB_POLL_KEEPS_FIRST_LINE, 1,
     "holds the body whole: the loss came when it was handed out"},
    {"on_delivery_kept_in_the_inbox",
     R"(case "$1" in deliver) head -n 1 | "$REF" "$@"; exit $? ;; esac)"
     "\n" NERB_POLL_KEEPS_FIRST_LINE,
     2, ""},
};

class CutBody : public ::testing::TestWithParam<CutBodyCase> {};

TEST_P(CutBody, SaysWhereTheToolsCopyEndsAndHowTheStoredCopyStands) {
  const CutBodyCase& c = GetParam();
  const std::string script =
      "REF='" + reference_tool_path().string() + "'\n" + c.fault + "\nexec \"$REF\" \"$@\"";
  const Reports r = reports_of(script, "strict_message_body_arrives_byte_for_byte", {"--strict"});
  const std::string body = strict::long_message_body();
  const std::size_t kept = body.find('\n') + 1;
  const std::string words =
      "lost: the tool's text stops at line 2, column 1 of the expected "
      "text, after " +
      std::to_string(kept) + " of its " + std::to_string(body.size()) + " bytes; the other " +
      std::to_string(body.size() - kept) + " are missing";
  expect_holds(r.pretty, {"of the tool's stdout of [2], up to its reply-to line (" +
                              std::to_string(kept) + " bytes)",
                          "\n  " + words + "\n"});
  expect_holds(r.junit, {"\n  " + words + "\n"});
  ASSERT_TRUE(r.event.is_object());
  const nlohmann::json& differences = r.event.at("differences");
  ASSERT_EQ(differences.size(), c.differences) << differences.dump();
  for (const nlohmann::json& difference : differences) EXPECT_EQ(difference.at("in_words"), words);
  if (c.differences > 1) {
    const std::string stored = "of the tool's stored message file ";
    expect_holds(r.pretty, {stored + "inbox/", " in perch bodybird ("});
    EXPECT_LT(r.pretty.find(words), r.pretty.find(stored)) << r.pretty;
  }
  if (*c.observed != '\0') {
    expect_holds(r.pretty, {c.observed});
    expect_holds(r.junit, {c.observed});
    expect_holds(r.event.at("observed").dump(), {c.observed});
  } else {
    EXPECT_EQ(r.pretty.find("holds the body whole"), std::string::npos) << r.pretty;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CutBody, ::testing::ValuesIn(kCutBodyCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A setup that leaves a background process: named with its pid, command line and the run
// whose process group it is in, in every format; --fail-on-leftovers makes the run fail for it.
TEST(Leftovers, AreNamedAndFailTheRunWhenAskedTo) {
  const std::string script = "REF='" + reference_tool_path().string() + "'\n" +
                             R"(case "$1" in setup) sleep 300 > /dev/null 2>&1 & ;; esac
exec "$REF" "$@")";
  const Reports r = reports_of(script, "native_setup", {"--fail-on-leftovers"});
  const std::string note = "note: ended 1 process(es) left running by native_setup\n  pid ";
  const std::string named = ": sleep 300, in the process group of [1] setup testid; ended\n";
  expect_holds(r.pretty_all, {note, named});
  EXPECT_LT(r.pretty_all.find(note), r.pretty_all.find(named));
  ASSERT_TRUE(r.suite_end.contains("leftovers")) << r.suite_end.dump();
  const nlohmann::json& leftover = r.suite_end.at("leftovers").at(0);
  EXPECT_EQ(leftover.at("check"), "native_setup");
  const nlohmann::json& process = leftover.at("processes").at(0);
  EXPECT_GT(process.at("pid").get<long long>(), 0);
  EXPECT_EQ(process.at("command_line"), "sleep 300");
  EXPECT_EQ(process.at("run"), "[1] setup testid");
  EXPECT_EQ(process.at("from"), "process_group");
  EXPECT_EQ(process.at("ended"), true);
  expect_holds(r.junit, {"note:   pid ", named});
  // The reports' last lines say the run failed, as its exit status does.
  expect_holds(r.pretty_all, {"test result: FAILED. 1 passed, 0 failed, 21 filtered out, "
                              "processes left running (--fail-on-leftovers); finished in "});
  EXPECT_EQ(r.suite_end.at("event"), "failed") << r.suite_end.dump();

  // Without the option the leftover is named and the run passes.
  const platform::TempDir dir = platform::TempDir::create("nerb-detail-tool-");
  const std::string tool = write_tool(dir.path(), "#!/bin/sh\n" + script + "\n").string();
  const SuiteOutcome run =
      run_suite(SuiteLaunch{{"--tool", tool, "--exact", "native_setup"}, {}, {}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  expect_holds(run.out, {named, "test result: ok. 1 passed, 0 failed, 21 filtered out; "});
}

// A setup that leaves something behind, and how each format must name it: under the run
// whose group or descent it came from, never the run that happened to be going on when it
// started (a daemon that execs its long-lived part a moment later starts during the
// deliver or the clean-up stop); the program it runs where its command line claims another.
struct LeftBehindCase {
  const char* label;
  const char* check;
  const char* leaves;  // run in the background by setup
  const char* pretty;  // the process's line, from the command line on
  const char* from;
  const char* run;                 // JSON "run": where it came from when told
  const char* may_have_come_from;  // the first of those it may have come from, when not told
  const char* executable_ends;     // of JSON "executable", when it differs
};

const LeftBehindCase kLeftBehindCases[] = {
    {"late daemon in setup's group", "native_deliver", "( sleep 0.05; exec sleep 300 )",
     "sleep 300, in the process group of [1] setup recvr; ended", "process_group",
     "[1] setup recvr", nullptr, nullptr},
    {"argv rewritten", "native_setup", "bash -c 'exec -a nerb-perch sleep 300'",
     "nerb-perch 300 (executable /", "process_group", "[1] setup testid", nullptr, "/sleep"},
    {"own session, parents gone", "native_setup", "setsid sleep 300",
     "sleep 300, in no run's process group and below no run's process; ", "not_told", "",
     "[1] setup testid", nullptr},
};

class LeftBehind : public ::testing::TestWithParam<LeftBehindCase> {};

TEST_P(LeftBehind, IsNamedUnderTheRunItCameFromInEveryFormat) {
  const LeftBehindCase& c = GetParam();
  const std::string script = "REF='" + reference_tool_path().string() + "'\n" +
                             "case \"$1\" in setup) " + c.leaves +
                             " > /dev/null 2>&1 & ;; esac\nexec \"$REF\" \"$@\"";
  const Reports r = reports_of(script, c.check, {"--fail-on-leftovers"});
  const std::size_t at = r.pretty_all.find("\n  pid ");
  ASSERT_NE(at, std::string::npos) << r.pretty_all;
  const std::string line = r.pretty_all.substr(at + 1, r.pretty_all.find('\n', at + 1) - at - 1);
  expect_holds(line, {c.pretty});
  // The JUnit report comes of a run of its own, with other pids.
  expect_holds(r.junit, {"note:   pid ", line.substr(line.find(": ")) + "\n"});
  // Not a word of the runs that merely went on meanwhile.
  EXPECT_EQ(line.find("started during"), std::string::npos) << line;
  if (c.may_have_come_from == nullptr) {
    for (const char* later : {"[2]", "[3]", "[4]"}) {
      EXPECT_EQ(line.find(later), std::string::npos) << line;
    }
  }
  ASSERT_TRUE(r.suite_end.contains("leftovers")) << r.suite_end.dump();
  const nlohmann::json& process = r.suite_end.at("leftovers").at(0).at("processes").at(0);
  EXPECT_EQ(process.at("from"), c.from);
  EXPECT_EQ(process.at("run"), c.run);
  if (c.may_have_come_from != nullptr) {
    EXPECT_EQ(process.at("may_have_come_from").at(0), c.may_have_come_from);
  } else {
    EXPECT_TRUE(process.at("may_have_come_from").empty()) << process.dump();
  }
  EXPECT_EQ(process.at("executable_differs"), c.executable_ends != nullptr);
  if (c.executable_ends != nullptr) {
    EXPECT_TRUE(process.at("executable").get<std::string>().ends_with(c.executable_ends))
        << process.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Setups, LeftBehind, ::testing::ValuesIn(kLeftBehindCases),
                         [](const auto& info) {
                           std::string name = info.param.label;
                           for (char& ch : name) {
                             if (ch == ' ' || ch == '\'' || ch == ',') ch = '_';
                           }
                           return name;
                         });

// A fault swapped into the reference tool, the check it fails, and the one sentence of what
// the tool must do that stands under the failed assertion's message in every format.
struct ContractCase {
  const char* label;
  const char* check;
  const char* fault;  // shell commands run before the reference tool, with REF set
  const char* message_piece;
  const char* contract;
  const char* shown_file;  // a line of a small file the check wrote, shown in the listing
};

const ContractCase kContractCases[] = {
    {"list_shows_stopped_perches", "strict_stop_takes_perch_offline",
     R"(case "$1" in list) exec "$REF" list --all ;; esac)",
     "should show no online perch on stdout, got: ",
     "list without --all shows only perches that are online: a stopped perch is left out, "
     "however the tool marks it",
     ""},
    {"session_resume_names_the_worker", "native_session_resume_skip_worker",
     R"(case "$1" in session-resume) echo "testbird testbird-w1"; exit 0 ;; esac)",
     "session-resume should NOT include worker perch 'testbird-w1', got: ",
     "session-resume names each normal perch of the data root on stdout and leaves worker "
     "perches (id ending in -w1, state working) out",
     R"(| {"nerb_id":"testbird-w1","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"working"})"},
    {"deliver_matches_a_perch_by_prefix", "strict_deliver_missing_among_registered",
     R"(case "$1 $2" in "deliver absent") shift 2; exec "$REF" deliver absentee "$@" ;; esac)",
     "deliver to absent should exit 1 while only absentee is registered",
     "deliver to an id that is not registered exits 1 with NO_PERCH:<id>, even when a "
     "registered perch's id begins with it",
     ""},
    {"setup_makes_no_ready_marker", "native_setup",
     R"(case "$1" in setup) "$REF" "$@"; s=$?; rm -rf "$QOR_HOME/nerbery/$2/ready"; exit $s ;; esac)",
     "",
     "setup <id> exits 0, says READY:<id> on stderr and has made the ready marker "
     ".qor/nerbery/<id>/ready by the time it exits",
     ""},
};

class Contract : public ::testing::TestWithParam<ContractCase> {};

// Text as an XML element holds it.
std::string in_xml_text(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  }
  return escaped;
}

TEST_P(Contract, StandsUnderTheMessageOfTheAssertionThatFailed) {
  const ContractCase& c = GetParam();
  const std::string script =
      "REF='" + reference_tool_path().string() + "'\n" + c.fault + "\nexec \"$REF\" \"$@\"";
  const Reports r = reports_of(script, c.check, {"--strict"});
  const std::string contract = c.contract;
  expect_holds(r.pretty, {c.message_piece, "\ncontract: " + contract + "\n"});
  EXPECT_LT(r.pretty.find(c.message_piece), r.pretty.find("\ncontract: ")) << r.pretty;
  ASSERT_TRUE(r.event.is_object());
  EXPECT_EQ(r.event.at("contract"), contract);
  expect_holds(r.junit, {"\ncontract: " + in_xml_text(contract) + "\n"});
  if (*c.shown_file != '\0') {
    expect_holds(r.pretty, {c.shown_file});
    expect_holds(r.junit, {in_xml_text(c.shown_file)});
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, Contract, ::testing::ValuesIn(kContractCases),
                         [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(Faults, CauseNotes, ::testing::ValuesIn(kCauseCases),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace nerb::test
