// The perches on disk: <data root>/nerbery/<ID>/ with inbox/, ready, info.json and the
// tool's own bookkeeping (senders/, wake.port).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/record.h"

namespace nerb::tool {

namespace fs = std::filesystem;

// A perch as read from disk.
struct Perch {
  PerchRecord record;
  bool ready = false;
  // Online: ready marker present and not stopped.
  bool online() const { return ready && record.state != kStateStopped; }
  // Workers are left out of a session's resume: state "working" or an id like "x-w2".
  bool is_worker() const;
};

class Store {
 public:
  explicit Store(fs::path data_root) : root_(std::move(data_root)) {}

  const fs::path& root() const { return root_; }
  fs::path nerbery() const { return root_ / "nerbery"; }
  fs::path perch_dir(std::string_view id) const;
  fs::path inbox_dir(std::string_view id) const { return perch_dir(id) / "inbox"; }
  fs::path record_path(std::string_view id) const { return perch_dir(id) / "info.json"; }
  fs::path ready_path(std::string_view id) const { return perch_dir(id) / "ready"; }
  fs::path wake_port_path(std::string_view id) const { return perch_dir(id) / "wake.port"; }
  // One empty file per perch that ever sent a message here, named by its id.
  fs::path senders_dir(std::string_view id) const { return perch_dir(id) / "senders"; }

  // A perch exists once its record has been written.
  bool exists(std::string_view id) const;
  // nullopt when the perch has no record; throws ToolError (exit 1) naming the file when the
  // record cannot be read or parsed.
  std::optional<Perch> load(std::string_view id) const;
  // Ids of the existing perches, sorted. Folders whose names are no valid id are ignored.
  std::vector<std::string> perch_ids() const;
  // Every existing perch, sorted by id; throws like load() on the first bad record.
  std::vector<Perch> load_all() const;

  // Creates or refreshes the perch: folders, a new record in state "listener" for this
  // process, then the ready marker. The inbox is kept. An existing record that cannot be
  // parsed stops it before anything is written.
  PerchRecord register_perch(std::string_view id, const std::string& session_id) const;
  // Removes the ready marker and records state "stopped"; the inbox stays. False when the
  // perch does not exist (then nothing is created).
  bool take_offline(std::string_view id) const;
  // Removes the perch folder with everything in it.
  void remove_perch(std::string_view id) const;

  // Remembers that `sender` sent a message to `id`, so `id` may reply to it later.
  void note_sender(std::string_view id, std::string_view sender) const;
  bool has_heard_from(std::string_view id, std::string_view sender) const;

 private:
  fs::path root_;
};

}  // namespace nerb::tool
