/*
 * Keeps messages as single files in an inbox folder, each a JSON header line followed by the raw
 * body. Posting writes the whole content to a temporary path and then renames it, so a message
 * gets its final name only when complete. Receiving is in steps: list the pending messages from
 * their headers, read a body, then remove the file. Several receivers may share the inbox, so a
 * file that vanishes between steps is treated as already taken, not as an error.
 */
#include "tool/spool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "tool/clock.h"
#include "tool/errors.h"
#include "tool/files.h"
#include "tool/platform.h"

namespace nerb::tool {
namespace {

constexpr std::string_view kMessageSuffix = ".msg";
// Bounds how much of a file without a line feed is read before it is called corrupt.
constexpr std::size_t kMaxHeaderBytes = 4096;

[[noreturn]] void corrupt(const fs::path& file, const std::string& reason) {
  throw ToolError(kExitFailure, "corrupt message file " + quoted(file) + ": " + reason +
                                    "\n(left as it is; move it out of the inbox to go on)");
}

// dump escapes line feeds inside the sender, so the first raw line feed in the file is always the
// end of the header.
std::string header_line(std::string_view sender, bool deferred) {
  nlohmann::ordered_json header;
  header["from"] = sender;
  header["deferred"] = deferred;
  return header.dump() + "\n";
}

// The header line of a message file (without its line feed), or nullopt if the file is gone.
std::optional<std::string> read_header(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ignored;
    // Tells a file that has been taken, which is normal, from one that is there but cannot be
    // opened.
    if (!fs::exists(file, ignored)) return std::nullopt;
    corrupt(file, "it cannot be opened");
  }
  std::string line;
  char c = 0;
  // A header of exactly 4096 bytes is still accepted, as its line feed is read next; one more byte
  // ends the loop. Reaching end of file without a line feed ends it too.
  while (line.size() <= kMaxHeaderBytes && in.get(c)) {
    if (c == '\n') return line;
    line += c;
  }
  corrupt(file, "no header line");
}

SpooledMessage parse_header(const fs::path& file, const std::string& line) {
  nlohmann::json header;
  try {
    header = nlohmann::json::parse(line);
  } catch (const nlohmann::json::parse_error& error) {
    corrupt(file, error.what());
  }
  const auto from = header.is_object() ? header.find("from") : header.end();
  if (!header.is_object() || from == header.end() || !from->is_string()) {
    corrupt(file, "the header names no sender");
  }
  SpooledMessage message;
  message.file = file;
  message.sender = from->get<std::string>();
  // Optional: without it the message keeps the default of SpooledMessage.
  if (const auto deferred = header.find("deferred"); deferred != header.end()) {
    if (!deferred->is_boolean()) corrupt(file, "header member \"deferred\" is not a boolean");
    message.deferred = deferred->get<bool>();
  }
  return message;
}

}  // namespace

// Zero padding makes sorting by name the same as sorting by time. For 5, 42 and 7 the name is
// 00000000000000000005-0000000042-000007.msg. Even the largest values need 52 characters, so the
// buffer is big enough.
std::string message_file_name(std::uint64_t ns, std::uint32_t pid, std::uint64_t counter) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%020llu-%010lu-%06llu", static_cast<unsigned long long>(ns),
                static_cast<unsigned long>(pid), static_cast<unsigned long long>(counter));
  return std::string(buffer) + std::string(kMessageSuffix);
}

fs::path Spool::post(std::string_view sender, std::string_view body, bool deferred) const {
  // Shared by all Spool objects of the process, so two messages posted in the same nanosecond
  // still get different names.
  static std::atomic<std::uint64_t> counter{0};
  fs::create_directories(inbox_);
  std::string content = header_line(sender, deferred);
  content.append(body);
  const fs::path temp = temp_path_beside(inbox_ / "message");
  try {
    platform::write_new_file(temp, content, /*sync=*/true);
    // Named only now, after the slow part, so the name's time is the time of arrival.
    const fs::path file =
        inbox_ / message_file_name(realtime_ns(), platform::current_pid(), counter.fetch_add(1));
    platform::replace_file(temp, file);
    return file;
  } catch (...) {
    // A failed cleanup is ignored so that the original exception is the one the caller sees.
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

std::vector<SpooledMessage> Spool::pending() const {
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator it(inbox_, error);
  // An inbox that does not exist yet, or cannot be opened, counts as having no messages.
  if (error) return {};
  for (const fs::directory_entry& entry : it) {
    const std::string name = utf8_from_path(entry.path().filename());
    if (is_temp_name(name) || !name.ends_with(kMessageSuffix)) continue;
    files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting by name puts the oldest message first.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::vector<SpooledMessage> messages;
  // One corrupt header throws out of the whole call, so no messages are returned until that file
  // is moved away.
  for (const fs::path& file : files) {
    // A message taken by another receiver meanwhile is simply gone.
    if (const auto line = read_header(file)) messages.push_back(parse_header(file, *line));
  }
  return messages;
}

// Reads the file afresh, since a SpooledMessage carries only header data. Nullopt means the file
// is gone; an empty string is a message with an empty body.
std::optional<std::string> Spool::read_body(const SpooledMessage& message) const {
  std::optional<std::string> content;
  try {
    content = platform::read_file(message.file);
  } catch (const std::system_error& error) {
    throw ToolError(kExitFailure, error.what());
  }
  if (!content) return std::nullopt;
  const std::size_t end_of_header = content->find('\n');
  if (end_of_header == std::string::npos) corrupt(message.file, "no header line");
  // Removes the header with its line feed and leaves the rest byte for byte, including line feeds
  // in the body.
  content->erase(0, end_of_header + 1);
  return content;
}

void Spool::remove(const SpooledMessage& message) const {
  // Removing a file that is already gone sets no error, so this succeeds if another receiver was
  // faster.
  std::error_code error;
  fs::remove(message.file, error);
  if (error) throw std::system_error(error, "cannot remove " + quoted(message.file));
}

// False for an empty list as well as for one holding only deferred messages.
bool has_normal_message(const std::vector<SpooledMessage>& messages) {
  return std::any_of(messages.begin(), messages.end(),
                     [](const SpooledMessage& message) { return !message.deferred; });
}

}  // namespace nerb::tool
