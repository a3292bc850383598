#include "tests/suite/golden_mask.h"

#include <map>
#include <regex>
#include <utility>

namespace nerb::test {
namespace {

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Every `path` in `text` that ends there, not one that goes on into a longer name
// (<folder>/nerb is not <folder>/nerb-sandbox-...).
void replace_path(std::string& text, const std::string& path, const std::string& token) {
  if (path.empty()) return;
  for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
    const std::size_t end = at + path.size();
    if (end < text.size() &&
        (is_alnum(text[end]) || text[end] == '-' || text[end] == '_' || text[end] == '.')) {
      at += 1;
      continue;
    }
    text.replace(at, path.size(), token);
    at += token.size();
  }
}

// The suite names each sandbox home <folder>/nerb-sandbox-XXXXXX; the six letters differ in
// every run, the order in which a report names the homes does not.
void mask_homes(std::string& text, const std::string& folder,
                std::map<std::string, std::string>& tokens) {
  if (folder.empty()) return;
  const std::string lead = folder + "/nerb-sandbox-";
  constexpr std::size_t kSuffix = 6;
  for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    std::size_t end = at + lead.size();
    while (end < text.size() && end - at - lead.size() < kSuffix && is_alnum(text[end])) ++end;
    if (end - at - lead.size() != kSuffix) continue;
    const std::string home = text.substr(at, end - at);
    auto token = tokens.find(home);
    if (token == tokens.end()) {
      const std::size_t number = tokens.size() + 1;
      const std::string name = number == 1 ? "<home>" : "<home-" + std::to_string(number) + ">";
      token = tokens.emplace(home, name).first;
    }
    text.replace(at, home.size(), token->second);
  }
}

struct Rule {
  std::regex pattern;
  const char* replacement;
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> table = [] {
    const auto rule = [](const char* pattern, const char* replacement) {
      return Rule{std::regex(pattern, std::regex::ECMAScript | std::regex::optimize), replacement};
    };
    return std::vector<Rule>{
        rule(R"re("version":"[^"]*")re", R"("version":"<version>")"),
        rule(R"re(<property name="version" value="[^"]*"/>)re",
             R"(<property name="version" value="<version>"/>)"),
        rule(R"re("(exec_time|started_at|ended_at|duration|ran_for)":-?[0-9][0-9.eE+-]*)re",
             R"("$1":<dur>)"),
        rule(R"re("at_ms":-?[0-9]+)re", R"("at_ms":<ms>)"),
        rule(R"re("((stdout|stderr)_(first|last)_byte_ms)":-?[0-9]+)re", R"("$1":<ms>)"),
        rule(R"re("pid":[0-9]+)re", R"("pid":<pid>)"),
        rule(R"re( time="[0-9.]+")re", R"( time="<dur>")"),
        rule(R"re( timestamp="[^"]*")re", R"( timestamp="<date>")"),
        rule(R"re( hostname="[^"]*")re", R"( hostname="<host>")"),
        // "(0.03s)", "after 1.01s", "+0.52s", "it had run for 1.00 s": the number, not its unit.
        rule(R"re((^|[^0-9A-Za-z.])[0-9]+\.[0-9]+( ?s)(?![0-9A-Za-z]))re", "$1<dur>$2"),
        // A timeline entry, its milliseconds right-aligned: the padding goes with the number.
        rule(R"re((^|\n) *\+[0-9]+  )re", "$1  +<ms>  "),
        rule(R"re(\bpid [0-9]+)re", "pid <pid>"),
    };
  }();
  return table;
}

}  // namespace

std::string masked(const std::string& report, const RunPlaces& places) {
  std::string text = report;
  replace_path(text, places.suite, "<suite>");
  // The homes first: the tool's path (<folder>/nerb) begins each of theirs.
  std::map<std::string, std::string> homes;
  mask_homes(text, places.real_folder, homes);
  if (places.folder != places.real_folder) mask_homes(text, places.folder, homes);
  replace_path(text, places.tool, "<tool>");
  replace_path(text, places.real_folder, "<tmp>");
  replace_path(text, places.folder, "<tmp>");
  for (const Rule& rule : rules()) text = std::regex_replace(text, rule.pattern, rule.replacement);
  return text;
}

}  // namespace nerb::test
