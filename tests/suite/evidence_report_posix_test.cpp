// What a failure report says of the text a check judged, read from the reports of faulty and
// misleading tools in the pretty, JSON and JUnit formats: the stream it came from, what the
// tool handed out and when it ended, which perch it got wrong, and what decides a loss. Each
// case holds a statement that is true of the tool and one that a guess would have made.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "strict/strict_text.h"
#include "tests/suite/failure_reports.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

struct EvidenceCase {
  std::string label;
  std::string check;
  std::string script;  // after "#!/bin/sh"; {REF} stands for the reference tool
  std::vector<std::string> extra;
  std::string message_start;          // the failure message begins so
  std::vector<std::string> said;      // each somewhere in every format
  std::vector<std::string> not_said;  // none anywhere in any format
  // Sentences of the text reports whose facts the JSON report carries as fields.
  std::vector<std::string> said_in_text;
};

void PrintTo(const EvidenceCase& c, std::ostream* out) {
  *out << c.label;
}

// The reference tool with the arms of `faults` (a case over "$1 $2") run first.
std::string over_reference(const std::string& faults) {
  return "REF='" + reference_tool_path().string() + "'\ncase \"$1 $2\" in\n" + faults +
         "\nesac\nexec \"$REF\" \"$@\"";
}

// The JUnit body holds a piece as it is or with XML's five characters escaped.
std::string xml_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A piece as a JSON string holds it, without the quotes.
std::string as_in_json(const std::string& piece) {
  const std::string quoted = nlohmann::json(piece).dump();
  return quoted.substr(1, quoted.size() - 2);
}

bool junit_holds(const std::string& junit, const std::string& piece) {
  return junit.find(piece) != std::string::npos ||
         junit.find(xml_escaped(piece)) != std::string::npos;
}

const std::string kStrictBody = strict::long_message_body();
const std::string kBodyLead =
    "poll bodybird should hand out the body of the deliver byte for byte, got stdout: ";

std::vector<EvidenceCase> evidence_cases() {
  return {
      // Both the receiver's stdout and the deliver's are empty: the one the check read is
      // named, not the latest run that wrote the same bytes.
      {"receiver_hands_out_nothing",
       "native_poll_and_deliver",
       R"(case "$1" in
  poll) mkdir -p "$QOR_HOME/nerbery/$2" && : > "$QOR_HOME/nerbery/$2/ready"; sleep 1 ;;
  deliver) cat > /dev/null; echo SENT:p2ptest >&2 ;;
esac)",
       {},
       "poll should have received the message, got stdout: ",
       {"\"hello via tcp\" in stdout of [1]"},
       {"\"hello via tcp\" in stdout of [2]"},
       {}},
      // The strict profile's tag assertions take the same path as the agreed checks'.
      {"strict_tag_on_the_other_stream",
       "strict_stop_unknown_exact_tag",
       over_reference(R"(  "stop nosuchid") echo "STOPPED:$2"; exit 0 ;;)"),
       {"--strict"},
       "stop nosuchid stderr should hold the tag 'STOPPED:nosuchid' on its own, got: ",
       {"the tool wrote STOPPED:nosuchid on stdout of [1], not on stderr",
        "\"STOPPED:nosuchid\" in stderr of [1]"},
       {"the text checked"},
       {}},
      // Woken by the normal send, it hands out only the deferred message: said so, with its
      // end against the normal send's start, and no guess that the deferred send woke it.
      {"woken_by_the_normal_send_hands_out_one",
       "strict_deferred_waits_for_normal_send",
       over_reference(R"(  "poll dozer") "$REF" "$@" | grep -v STRICT_NORMAL; exit 0 ;;)"),
       {"--strict"},
       "poll dozer ended having handed out the deferred message but not the normal one, got "
       "stdout: STRICT_DEFERRED\n",
       {"[1] poll dozer --setup --once ended at +", " ms after [3] send dozer nudger started (+",
        "\"STRICT_NORMAL\" in stdout of [1]"},
       {"woke it before the normal send", " ms before [3] send dozer nudger started"},
       {}},
      // Of three perches, stop --all leaves south online: south is named, the others not.
      {"stop_all_leaves_one_online",
       "strict_stop_all_takes_every_perch_offline",
       over_reference(
           R"(  "stop --all") for p in north east; do "$REF" stop "$p" >/dev/null 2>&1; done
    echo STOPPED:all >&2; exit 0 ;;)"),
       {"--strict"},
       "list after stop --all should show no online perch on stdout, got: south\tlistener\t-\n",
       {"perch south, which stop --all was to take offline, is still listed online on stdout of "
        "[5]",
        "nothing in stdout of [5]"},
       {"perch north, which", "perch east, which"},
       {}},
      // session-resume stops at the first worker: both normal perches it leaves out are named,
      // not only the first the check stopped at.
      {"resume_leaves_out_two",
       "strict_session_resume_names_every_normal_perch",
       over_reference(R"(  "session-resume ") for p in "$QOR_HOME"/nerbery/*; do id=${p##*/}
    case "$id" in *-w1) break ;; esac; echo "$id"; done; exit 0 ;;)"),
       {"--strict"},
       "session-resume should name normal perch 'beta', got: alpha\n",
       {"of the perches it should name, stdout of [2] leaves out beta, gamma"},
       {"leaves out alpha", "should not name"},
       {}},
      // The body handed out whole, with one reply-to line more in its middle.
      {"body_with_an_extra_line",
       "strict_message_body_arrives_byte_for_byte",
       over_reference(R"(  "poll bodybird") "$REF" "$@" | sed '80a\
__REPLY_TO__:bodysender'; exit 0 ;;)"),
       {"--strict"},
       kBodyLead,
       {"added: the tool's text holds the expected text whole but for one line more, line 81 of "
        "the tool's text: \"__REPLY_TO__:bodysender\"",
        "the whole message body given on stdin of [3] (" + std::to_string(kStrictBody.size()) +
            " bytes) in stdout of [2]"},
       {"are missing", "lost:"},
       {}},
      // An empty body handed out: called empty, not a difference one byte in.
      {"body_handed_out_empty",
       "strict_message_body_arrives_byte_for_byte",
       over_reference(
           R"(  "deliver bodybird") cat > /dev/null; printf '' | "$REF" "$@"; exit $? ;;)"),
       {"--strict"},
       kBodyLead + "\n__REPLY_TO__:bodysender\n",
       {"empty: the tool's text is empty; none of the expected text's " +
        std::to_string(kStrictBody.size()) + " bytes are there"},
       {"first difference: byte", "changed: the texts part"},
       {"the tool's text is empty: stdout of [2], up to its reply-to line; the message body "
        "given on stdin of [3] has " +
        std::to_string(kStrictBody.size()) + " bytes"}},
      // The tool leaves the whole copy in the inbox and hands out a cut one it keeps in read/:
      // both are compared, and the loss is not put on the hand-out.
      {"whole_copy_left_cut_copy_passed_on",
       "strict_message_body_arrives_byte_for_byte",
       over_reference(
           R"(  "poll bodybird") sleep 1; d="$QOR_HOME/nerbery/bodybird"; mkdir -p "$d/read"
    for f in "$d/inbox/"*.msg; do head -n 40 "$f" > "$d/read/${f##*/}"; sed -n '2,$p' "$d/read/${f##*/}"; echo __REPLY_TO__:bodysender; done
    exit 0 ;;)"),
       {"--strict"},
       kBodyLead,
       {" in perch bodybird (", ") holds the body whole",
        ") holds the text that was handed out, not the body whole", "stored message file read/"},
       {"the loss came when it was handed out"},
       {"of the tool's stored message file read/"}},
      // A receiver's output past the bound: what the suite kept and what the tool wrote.
      {"receiver_output_past_the_bound",
       "deferred_send_does_not_wake_idle_poll",
       R"(case "$1" in
  poll) mkdir -p "$QOR_HOME/nerbery/$2" && : > "$QOR_HOME/nerbery/$2/ready"
    yes xxxxxxxxxxxxxxxxxxx | head -n 60000; exec sleep 30 ;;
  send) cat > /dev/null ;;
esac)",
       {"--output-limit", "1"},
       "the receiver's standard output passed 1 MiB",
       {"the suite kept the first 1048560 bytes of stdout of [1]; the receiver had written at "
        "least 1200000 bytes by the time the check read it"},
       {},
       {}},
  };
}

class Evidence : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(Evidence, TheReportSaysWhatIsTrueAndNotTheGuess) {
  const EvidenceCase& c = GetParam();
  const Reports r = reports_of(c.script, c.check, c.extra);
  ASSERT_TRUE(r.event.is_object()) << r.pretty_all;
  EXPECT_EQ(r.event.at("message").get<std::string>().rfind(c.message_start, 0), 0u)
      << r.event.at("message");
  const std::string json = r.event.dump();
  for (const std::string& piece : c.said) {
    expect_holds(r.pretty, {piece});
    EXPECT_NE(json.find(as_in_json(piece)), std::string::npos) << piece << "\nin JSON:\n"
                                                               << r.event.dump(2);
    EXPECT_TRUE(junit_holds(r.junit, piece)) << piece << "\nin JUnit:\n" << r.junit;
  }
  for (const std::string& piece : c.said_in_text) {
    expect_holds(r.pretty, {piece});
    EXPECT_TRUE(junit_holds(r.junit, piece)) << piece << "\nin JUnit:\n" << r.junit;
  }
  for (const std::string& piece : c.not_said) {
    EXPECT_EQ(r.pretty.find(piece), std::string::npos) << piece << "\nin:\n" << r.pretty;
    EXPECT_EQ(json.find(as_in_json(piece)), std::string::npos) << piece << "\nin JSON";
    EXPECT_FALSE(junit_holds(r.junit, piece)) << piece << "\nin JUnit";
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, Evidence, ::testing::ValuesIn(evidence_cases()),
                         [](const auto& info) { return info.param.label; });

// The reports of the case named `label` in the table above; none, and a failure, when the
// table has no such case.
Reports reports_of_case(const std::string& label) {
  const std::vector<EvidenceCase> table = evidence_cases();
  const auto c = std::find_if(table.begin(), table.end(),
                              [&label](const EvidenceCase& e) { return e.label == label; });
  if (c == table.end()) {
    ADD_FAILURE() << "no case " << label;
    return {};
  }
  return reports_of(c->script, c->check, c->extra);
}

// The strict profile's observations of a list and of the copies a tool left are carried as
// data beside their sentence: of each case of the table above, the facts its JSON report
// holds, each with at least the fields given.
TEST(EvidenceJson, TheStrictObservationsAreCarriedAsFacts) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"stop_all_leaves_one_online",
       {R"({"kind":"perch_still_listed","run":5,"stream":"stdout","perch":"south",
           "after":"stop --all",
           "sentence":"perch south, which stop --all was to take offline, is still listed online on stdout of [5]"})"}},
      {"resume_leaves_out_two",
       {R"({"kind":"perches_named_wrong","run":2,"stream":"stdout","perches":["beta","gamma"],
           "should_name":true,
           "sentence":"of the perches it should name, stdout of [2] leaves out beta, gamma"})"}},
      // Two copies: the whole one does not put the loss on the hand-out.
      {"whole_copy_left_cut_copy_passed_on",
       {R"({"kind":"stored_copy_whole","folder":"perch bodybird","loss_at_hand_out":false})",
        R"({"kind":"stored_copy_handed_out","folder":"perch bodybird"})"}},
  };
  for (const auto& [label, wanted] : cases) {
    SCOPED_TRACE(label);
    const Reports r = reports_of_case(label);
    ASSERT_TRUE(r.event.is_object()) << r.pretty_all;
    ASSERT_TRUE(r.event.contains("facts")) << r.event.dump(2);
    const nlohmann::json& facts = r.event.at("facts");
    ASSERT_EQ(facts.size(), wanted.size()) << facts.dump(2);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const nlohmann::json fields = nlohmann::json::parse(wanted[i]);
      for (const auto& [key, value] : fields.items()) {
        EXPECT_EQ(facts[i].value(key, nlohmann::json()), value) << key << " of " << facts[i];
      }
      // Its sentence is the very one under the failure message.
      expect_holds(r.event.at("observed").dump(), {facts[i].at("sentence").dump()});
    }
  }
}

// A receiver's output past the bound and a run's end against another's start are facts too:
// of each case of the table above, the one fact of the kind given, with at least the fields
// given, its sentence the one under the failure message.
TEST(EvidenceJson, TheBoundPassedAndARunsEndAreCarriedAsFacts) {
  const std::pair<std::string, std::string> cases[] = {
      {"receiver_output_past_the_bound",
       R"({"kind":"output_bound_passed","run":1,"stream":"stdout","kept_bytes":1048560,
           "written_bytes":1200000})"},
      {"woken_by_the_normal_send_hands_out_one",
       R"({"kind":"end_against_start","ended":{"run":1,"args":["poll","dozer","--setup","--once"]},
           "started":{"run":3,"args":["send","dozer","nudger"]}})"},
  };
  for (const auto& [label, wanted] : cases) {
    SCOPED_TRACE(label);
    const Reports r = reports_of_case(label);
    ASSERT_TRUE(r.event.is_object()) << r.pretty_all;
    ASSERT_TRUE(r.event.contains("facts")) << r.event.dump(2);
    const nlohmann::json fields = nlohmann::json::parse(wanted);
    std::vector<nlohmann::json> of_kind;
    for (const nlohmann::json& fact : r.event.at("facts")) {
      if (fact.at("kind") == fields.at("kind")) of_kind.push_back(fact);
    }
    ASSERT_EQ(of_kind.size(), 1u) << r.event.at("facts").dump(2);
    const nlohmann::json& fact = of_kind.front();
    for (const auto& [key, value] : fields.items()) {
      if (!value.is_object()) {
        EXPECT_EQ(fact.value(key, nlohmann::json()), value) << key << " of " << fact;
        continue;
      }
      // A run of the fact: its number and arguments as given, and a moment on the check's clock.
      for (const auto& [part, part_value] : value.items()) {
        EXPECT_EQ(fact.at(key).value(part, nlohmann::json()), part_value) << key << " of " << fact;
      }
      EXPECT_TRUE(fact.at(key).at("at_ms").is_number_integer()) << fact;
    }
    expect_holds(r.event.at("observed").dump(), {fact.at("sentence").dump()});
  }
}

// The JSON report carries where the judged text came from as data: the run, the stream and
// the bytes, the stream the check read and not the latest one with the same bytes.
TEST(EvidenceJson, TheJudgedTextsSourceIsCarriedAsData) {
  const Reports r = reports_of(R"(case "$1" in
  poll) mkdir -p "$QOR_HOME/nerbery/$2" && : > "$QOR_HOME/nerbery/$2/ready"; echo nothing; sleep 1 ;;
  deliver) cat > /dev/null; echo SENT:p2ptest >&2 ;;
esac)",
                               "native_poll_and_deliver");
  ASSERT_TRUE(r.event.is_object()) << r.pretty_all;
  EXPECT_EQ(
      r.event.at("judged"),
      nlohmann::json::parse(R"([{"run":1,"stream":"stdout","first_byte":0,"byte_count":8}])"));
}

// A line more or less in the body is set down as data in the JSON report too.
TEST(EvidenceJson, ALineEditIsCarriedAsData) {
  const Reports r = reports_of(over_reference(R"(  "poll bodybird") "$REF" "$@" | sed '80a\
__REPLY_TO__:bodysender'; exit 0 ;;)"),
                               "strict_message_body_arrives_byte_for_byte", {"--strict"});
  ASSERT_TRUE(r.event.is_object()) << r.pretty_all;
  const nlohmann::json& difference = r.event.at("differences").at(0);
  EXPECT_EQ(difference.at("line_edit"), "extra_line");
  EXPECT_EQ(difference.at("edited_line"), 81);
  EXPECT_EQ(difference.at("edited_text"), "__REPLY_TO__:bodysender");
}

}  // namespace
}  // namespace nerb::test
