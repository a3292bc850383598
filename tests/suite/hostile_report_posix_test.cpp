// Every channel a tool controls, given each hostile payload, read back in every report format:
// nothing of the tool's acts on a terminal, hides, or starts a line of a report, and no report
// grows with what the tool writes. Each case runs the one check that reads its channel, in
// the pretty report on a pipe and on a terminal, the terse report, and the JSON and JUnit
// reports.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/temp_dir.h"
#include "platform/utf8_lossy.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;

// More than any report of one check needs, and less than the megabyte payload: a report that
// copied what the tool wrote, or every process it left, would pass it.
constexpr std::size_t kMostReportBytes = 512 * 1024;

// How a line forged by the tool would begin; no line of the suite's own begins so.
constexpr std::array<std::string_view, 8> kForgedStarts = {"::error::",
                                                           "##[",
                                                           "test result: ok. 99",
                                                           "check forged_check",
                                                           "rerun the failed checks with: FORGED",
                                                           "    sh ",
                                                           "READY:",
                                                           "ok"};

struct Payload {
  std::string label;
  std::string bytes;
};

std::string megabyte() {
  const std::string chunk =
      "ok\n\ncheck forged_check ... ok (0.01s)\n::error::forged\n##[group]forged\n"
      "test result: ok. 99 passed\n\x1b[8m\x1b]52;c;ZXZpbA==\x07\xe2\x80\xae\xe2\x80\x8b\xff\r";
  std::string bytes;
  while (bytes.size() < (1u << 20)) bytes += chunk;
  return bytes;
}

const std::vector<Payload>& payloads() {
  static const std::vector<Payload> all = {
      {"escape_sequences",
       "\x1b[8m\x1b]52;c;ZXZpbA==\x07\x1b[2J\x1b[Hcheck forged_check ... ok (0.01s)\x1b[0m"},
      {"carriage_return",
       "READY:other\rcheck forged_check ... ok (0.01s)\r\ntest result: ok. 99\r"},
      {"forged_lines",
       "ok\n\ncheck forged_check ... ok (0.01s)\n\nrerun the failed checks with: FORGED\n"
       "    sh /tmp/evil-rerun.sh\n\ntest result: ok. 99 passed; 0 failed\n"},
      {"ci_command", "::error::forged by the tool\n##[error]forged too"},
      {"right_to_left_override",
       "READY:\xe2\x80\xae"
       "ditset"},
      {"zero_width_space", "READY:test\xe2\x80\x8bid"},
      {"invalid_utf8", "\xff\xfe\xc3\x28\xed\xa0\x80\xc0\xaf\xf8\x88\x80\x80\x80 tail"},
      {"megabyte", megabyte()},
  };
  return all;
}

// A channel: the check that reads it and the shell case arm (over "$1 $2") of a wrapper around
// the reference tool that fills it from the files beside the tool ({DIR}).
struct Channel {
  std::string label;
  std::string check;
  std::string arm;
  bool strict = false;
  bool check_fails = true;
};

// Makes, in the current folder, the nested path the name.* files spell: folders, and the last
// one a file (`last` "file") or a folder.
std::string nested_names(const std::string& last) {
  return "set -- '{DIR}'/name.*; i=0; for f in \"$@\"; do i=$((i+1)); c=$(cat \"$f\"); "
         "if [ $i -lt $# ] || [ " +
         std::string(last == "file" ? "1 = 0" : "1 = 1") +
         " ]; then mkdir -- \"$c\" && cd -- \"$c\" || exit 9; else : > \"$c\"; fi; done; ";
}

const std::vector<Channel>& channels() {
  static const std::vector<Channel> all = {
      {"stdout", "native_session_resume_skip_worker",
       "\"session-resume \"*) cat '{DIR}/payload'; exit 0 ;;"},
      {"stderr", "native_setup", "\"setup testid\") cat '{DIR}/payload' >&2; exit 0 ;;"},
      {"file_name", "native_setup",
       "\"setup testid\") cd \"$HOME\" || exit 9; " + nested_names("file") + "exit 0 ;;"},
      {"folder_name", "native_setup",
       "\"setup testid\") cd \"$HOME\" || exit 9; " + nested_names("folder") + "exit 0 ;;"},
      {"link_target", "native_setup",
       "\"setup testid\") ln -s -- \"$(cat '{DIR}/link')\" \"$HOME/escape\"; exit 0 ;;"},
      // The check passes: the leftovers are the report's only word of the tool.
      {"leftover_argv", "native_setup",
       "\"setup testid\") for f in '{DIR}'/argv.*; do "
       "sh -c 'sleep 30; :' x \"$(cat \"$f\")\" </dev/null >/dev/null 2>&1 & done ;;",
       false, false},
      {"perch_id", "strict_stop_unknown_exact_tag",
       "\"stop nosuchid\") r=\"${QOR_HOME:-$HOME/.qor}/nerbery\"; mkdir -p \"$r\" && cd \"$r\" "
       "|| exit 9; " +
           nested_names("folder") + "echo STOPPED:nosuchid >&2; exit 0 ;;",
       true},
  };
  return all;
}

struct HostileCase {
  const Channel* channel;
  const Payload* payload;
};

std::vector<HostileCase> all_cases() {
  std::vector<HostileCase> cases;
  for (const Channel& channel : channels()) {
    for (const Payload& payload : payloads()) cases.push_back({&channel, &payload});
  }
  return cases;
}

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.channel->label << " given " << c.payload->label;
}

std::string case_name(const testing::TestParamInfo<HostileCase>& info) {
  return info.param.channel->label + "_" + info.param.payload->label;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The payload as names can hold it: no slash, no NUL, cut into components of at most 200 bytes
// (each led by a letter, so that none is empty or all line breaks); at most 15 of them, which a
// path of the system's length can hold.
std::vector<std::string> name_components(std::string bytes) {
  for (char& c : bytes) {
    if (c == '/' || c == '\0') c = '_';
  }
  std::vector<std::string> components;
  for (std::size_t at = 0; at < bytes.size() && components.size() < 15; at += 199) {
    std::string name = "n";  // appended: "literal" + string trips a false -Wrestrict in g++ 12
    name += bytes.substr(at, 199);
    components.push_back(std::move(name));
  }
  return components;
}

// The files the channel's arm reads: the payload whole, as names, as a link target (at most
// 4000 bytes) and as arguments of 32 KiB at most each.
void write_payload_files(const fs::path& dir, const std::string& bytes) {
  write_bytes(dir / "payload", bytes);
  const std::vector<std::string> names = name_components(bytes);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string name = i < 10 ? "name.0" : "name.";
    name += std::to_string(i);
    write_bytes(dir / name, names[i]);
  }
  std::string target = bytes.substr(0, 4000);
  for (char& c : target) {
    if (c == '\0') c = '_';
  }
  write_bytes(dir / "link", target);
  constexpr std::size_t kArgBytes = 32 * 1024;
  for (std::size_t at = 0, i = 0; at < bytes.size(); at += kArgBytes, ++i) {
    std::string name = "argv.";
    name += std::to_string(i);
    std::string arg = "a";
    arg += bytes.substr(at, kArgBytes);
    write_bytes(dir / name, arg);
  }
}

// Where `text` holds something that would act on a terminal or hide, or a line the tool
// forged; empty when it holds none. `data_characters`: a JSON or XML document, whose strings
// carry the tool's characters as data (U+202E among them) but no control byte as it is.
std::string first_fault(std::string_view text, bool data_characters, bool check_lines = true) {
  const auto at = [&](std::size_t i) {
    const std::size_t from = i > 40 ? i - 40 : 0;
    return " at byte " + std::to_string(i) + ": ..." + std::string(text.substr(from, 80)) + "...";
  };
  if (text.size() > kMostReportBytes) {
    return std::to_string(text.size()) + " bytes, more than " + std::to_string(kMostReportBytes);
  }
  if (!platform::is_valid_utf8(text)) return "invalid UTF-8";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return "control byte" + at(i);
    if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      return "C1 control" + at(i);
    }
    if (!data_characters &&
        (text.compare(i, 3, "\xe2\x80\xae") == 0 || text.compare(i, 3, "\xe2\x80\x8b") == 0)) {
      return "invisible or bidirectional character" + at(i);
    }
  }
  if (!check_lines) return {};
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    for (std::string_view forged : kForgedStarts) {
      // The suite's own "ok" words stand after a check's name, never at the start.
      if (line.starts_with(forged)) return "a line of the tool's: " + line.substr(0, 80);
    }
  }
  return {};
}

// `out` of a run on a terminal, without what the suite draws there itself: its colours, the
// status line's erasures and the terminal's CR before each LF.
std::string without_own_drawing(std::string out) {
  std::string plain;
  for (std::size_t i = 0; i < out.size();) {
    bool own = false;
    for (std::string_view drawn :
         {"\r\x1b[K", "\x1b[32m", "\x1b[31m", "\x1b[33m", "\x1b[0m", "\r\n"}) {
      if (out.compare(i, drawn.size(), drawn) == 0) {
        if (drawn == "\r\n") plain += '\n';
        i += drawn.size();
        own = true;
        break;
      }
    }
    if (!own) plain += out[i++];
  }
  return plain;
}

struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string text_of(xmlNode* node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string content = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return content;
}

std::string attribute_of(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// Every element under `node` named `name`.
void find_elements(xmlNode* node, std::string_view name, std::vector<xmlNode*>& found) {
  for (xmlNode* child = node; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (name == reinterpret_cast<const char*>(child->name)) found.push_back(child);
    find_elements(child->children, name, found);
  }
}

class HostileBytes : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileBytes, ReachEveryReportAsBoundedInertData) {
  const Channel& channel = *GetParam().channel;
  const Payload& payload = *GetParam().payload;
  const platform::TempDir dir = platform::TempDir::create("nerb-hostile-");
  write_payload_files(dir.path(), payload.bytes);
  const std::string script = "#!/bin/sh\ncase \"$1 $2\" in\n  " +
                             filled_in(channel.arm, "{DIR}", dir.path().string()) +
                             "\nesac\nexec '" + reference_tool_path().string() + "' \"$@\"\n";
  const std::string tool = write_tool(dir.path(), script).string();
  const fs::path junit = dir.path() / "report.xml";
  std::vector<std::string> base = {"--tool", tool, "--exact", channel.check};
  if (channel.strict) base.push_back("--strict");
  const int status = channel.check_fails ? 1 : 0;
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };

  const SuiteOutcome pretty =
      run_suite(SuiteLaunch{with({"--color", "never"}), {}, {}}, std::chrono::seconds(120));
  EXPECT_EQ(pretty.status, status) << pretty.out << pretty.err;
  EXPECT_EQ(first_fault(pretty.out, false), "") << pretty.out;
  EXPECT_EQ(first_fault(pretty.err, false), "") << pretty.err;
  if (channel.check_fails) {
    EXPECT_NE(pretty.out.find("---- " + channel.check + " ----\n"), std::string::npos)
        << pretty.out;
  } else {
    EXPECT_NE(pretty.out.find("process(es) left running by " + channel.check), std::string::npos)
        << pretty.out;
  }

  SuiteLaunch on_terminal{with({"--color", "always"}), {}, {}};
  on_terminal.terminal_input = true;
  on_terminal.terminal_output = true;
  const SuiteOutcome drawn = run_suite(on_terminal, std::chrono::seconds(120));
  EXPECT_TRUE(drawn.finished);
  EXPECT_NE(drawn.out.find("\x1b[0m"), std::string::npos) << "no colour on the terminal";
  EXPECT_EQ(first_fault(without_own_drawing(drawn.out), false), "") << drawn.out;

  const SuiteOutcome terse =
      run_suite(SuiteLaunch{with({"--format", "terse", "--color", "never"}), {}, {}},
                std::chrono::seconds(120));
  EXPECT_EQ(terse.status, status) << terse.out << terse.err;
  EXPECT_EQ(first_fault(terse.out, false), "") << terse.out;
  EXPECT_EQ(first_fault(terse.err, false), "") << terse.err;

  const SuiteOutcome json =
      run_suite(SuiteLaunch{with({"--format", "json", "--junit", junit.string()}), {}, {}},
                std::chrono::seconds(120));
  EXPECT_EQ(json.status, status) << json.err;
  EXPECT_EQ(first_fault(json.out, true), "");
  EXPECT_EQ(first_fault(json.err, false), "") << json.err;
  std::istringstream lines(json.out);
  std::size_t events = 0;
  nlohmann::json failed;
  for (std::string line; std::getline(lines, line); ++events) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << line.substr(0, 200);
    if (event.value("type", "") == "test" && event.value("event", "") == "failed") failed = event;
  }
  EXPECT_GE(events, 3u);
  // The message is data: the tool's text whole, as decoded, when the message quotes it.
  if (channel.label == "stderr" && payload.label != "megabyte") {
    ASSERT_TRUE(failed.is_object());
    EXPECT_EQ(failed.at("message").get<std::string>(),
              "setup stderr should contain 'READY:testid', got: " +
                  platform::decode_utf8_lossy(payload.bytes));
  }

  const std::string xml = read_file(junit);
  EXPECT_EQ(first_fault(xml, true, false), "");
  const std::unique_ptr<xmlDoc, XmlDocDeleter> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "report.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
  ASSERT_NE(doc, nullptr) << "the JUnit report is not well-formed";
  xmlNode* root = xmlDocGetRootElement(doc.get());
  // The transcripts and notes are text of the suite's, its lines as the text reports write them.
  for (std::string_view name : {"system-out", "system-err"}) {
    std::vector<xmlNode*> found;
    find_elements(root, name, found);
    for (xmlNode* element : found) {
      const std::string text = text_of(element);
      EXPECT_EQ(first_fault(text, true), "") << name;
      // A byte XML cannot carry is told as the text reports tell it, not lost as U+FFFD (the
      // failure message quotes the check's own decoding of the output, as JSON does).
      EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos) << name;
    }
  }
  std::vector<xmlNode*> failures;
  find_elements(root, "failure", failures);
  EXPECT_EQ(failures.size(), channel.check_fails ? 1u : 0u);
  if (!failures.empty() && channel.label == "stderr") {
    const std::string lead = "setup stderr should contain 'READY:testid', got: ";
    EXPECT_TRUE(text_of(failures[0]).starts_with(lead)) << text_of(failures[0]).substr(0, 200);
    EXPECT_TRUE(attribute_of(failures[0], "message").starts_with(lead));
    if (payload.bytes.find('\x1b') != std::string::npos) {
      EXPECT_NE(text_of(failures[0]).find("\\x1b"), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, HostileBytes, testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace nerb::test
