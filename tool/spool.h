// A perch's inbox: one file per message, named so that sorting the names gives arrival order.
// A message file is a one-line JSON header ({"from":"ID","deferred":false}), a line feed,
// then the body bytes unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerb::tool {

namespace fs = std::filesystem;

struct SpooledMessage {
  fs::path file;
  std::string sender;
  bool deferred = false;
};

// "<nanoseconds since epoch, 20 digits>-<pid, 10 digits>-<counter, 6 digits>.msg": ordered by
// the time the message arrived, and unique across concurrent senders.
std::string message_file_name(std::uint64_t ns, std::uint32_t pid, std::uint64_t counter);

class Spool {
 public:
  explicit Spool(fs::path inbox) : inbox_(std::move(inbox)) {}

  // Stores the message whole and on disk (temporary file, then rename) before returning.
  fs::path post(std::string_view sender, std::string_view body, bool deferred) const;

  // The messages waiting, in arrival order. Throws ToolError (exit 1) naming a message file
  // whose header cannot be read; the file is left in place.
  std::vector<SpooledMessage> pending() const;

  // The body, or nullopt when the file has gone meanwhile.
  std::optional<std::string> read_body(const SpooledMessage& message) const;

  void remove(const SpooledMessage& message) const;

 private:
  fs::path inbox_;
};

bool has_normal_message(const std::vector<SpooledMessage>& messages);

}  // namespace nerb::tool
