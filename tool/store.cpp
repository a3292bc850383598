/*
 * Keeps each perch as a folder whose files are its whole state: the record makes it exist, and the
 * ready marker together with the record's state makes it online. Store caches nothing but the root
 * path, so each call reads the disk afresh and sees what other processes changed. Registering and
 * going offline both read the old record through load() first, so an unreadable one stops them
 * before they write.
 */
#include "tool/store.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "tool/clock.h"
#include "tool/errors.h"
#include "tool/files.h"
#include "tool/perch_id.h"
#include "tool/platform.h"

namespace nerb::tool {

// The id suffix still marks a worker after register_perch() or take_offline() has replaced the
// state "working".
bool Perch::is_worker() const {
  return record.state == kStateWorking || has_worker_suffix(record.nerb_id);
}

fs::path Store::perch_dir(std::string_view id) const {
  return nerbery() / path_from_utf8(id);
}

bool Store::exists(std::string_view id) const {
  std::error_code error;
  return fs::is_regular_file(record_path(id), error);
}

std::optional<Perch> Store::load(std::string_view id) const {
  const fs::path path = record_path(id);
  std::optional<std::string> text;
  try {
    text = platform::read_file(path);
  } catch (const std::system_error& error) {
    throw ToolError(kExitFailure, error.what());
  }
  // No record file means no such perch, which callers must tell apart from the ToolError for a bad
  // one.
  if (!text) return std::nullopt;
  Perch perch;
  try {
    perch.record = record_from_json(*text, id);
  } catch (const std::invalid_argument& error) {
    throw ToolError(kExitFailure, "corrupt perch record " + quoted(path) + ": " + error.what() +
                                      "\n(left as it is; repair it or remove the perch folder)");
  }
  // A failed check counts as not ready instead of making the load fail.
  std::error_code ignored;
  perch.ready = fs::exists(ready_path(id), ignored);
  return perch;
}

std::vector<std::string> Store::perch_ids() const {
  std::vector<std::string> ids;
  std::error_code error;
  fs::directory_iterator it(nerbery(), error);
  if (error) return ids;  // no data root yet: no perches
  for (const fs::directory_entry& entry : it) {
    std::error_code ignored;
    if (!entry.is_directory(ignored)) continue;
    std::string id = utf8_from_path(entry.path().filename());
    if (perch_id_problem(id) || !exists(id)) continue;
    ids.push_back(std::move(id));
  }
  // Directory iteration has no defined order; load_all() takes its order from this sort.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<Perch> Store::load_all() const {
  std::vector<Perch> perches;
  for (const std::string& id : perch_ids()) {
    // A perch removed between listing and reading is simply gone.
    if (auto perch = load(id)) perches.push_back(std::move(*perch));
  }
  return perches;
}

PerchRecord Store::register_perch(std::string_view id, const std::string& session_id) const {
  load(id);  // refuses to overwrite a record it cannot read
  // Also creates the perch folder that the record goes into; folders already there keep their
  // contents.
  fs::create_directories(inbox_dir(id));
  PerchRecord record;
  record.nerb_id = std::string(id);
  record.pid = platform::current_pid();
  record.mode = "listen";
  record.started = rfc3339_utc_now();
  record.session_id = session_id;
  record.state = std::string(kStateListener);
  write_file_atomically(record_path(id), record_to_json(record));
  // The marker comes last: a perch is ready only once its record is complete.
  write_file_atomically(ready_path(id), "");
  return record;
}

bool Store::take_offline(std::string_view id) const {
  auto perch = load(id);
  if (!perch) return false;
  // Only the state changes, so pid, start time and session id survive. With the record written
  // first, online() is already false even if removing the marker then fails.
  perch->record.state = std::string(kStateStopped);
  write_file_atomically(record_path(id), record_to_json(perch->record));
  std::error_code error;
  fs::remove(ready_path(id), error);
  if (error) throw std::system_error(error, "cannot remove " + quoted(ready_path(id)));
  return true;
}

void Store::remove_perch(std::string_view id) const {
  // Moved aside first, so that a half-removed folder never looks like a perch.
  const fs::path trash = root_ / "nerbery-trash";
  // Process id and time keep repeated removals of one id apart: "x-w2" removed by process 41 at
  // time 900 becomes "x-w2-41-900".
  const fs::path aside =
      trash / path_from_utf8(std::string(id) + "-" + std::to_string(platform::current_pid()) + "-" +
                             std::to_string(realtime_ns()));
  std::error_code error;
  fs::create_directories(trash, error);
  if (!error) fs::rename(perch_dir(id), aside, error);
  // If the trash folder or the rename failed, error is set and the perch is deleted where it
  // stands.
  fs::remove_all(error ? perch_dir(id) : aside);
  fs::remove(trash, error);  // only when empty; another remover may still use it
}

void Store::note_sender(std::string_view id, std::string_view sender) const {
  const fs::path marker = senders_dir(id) / path_from_utf8(sender);
  std::error_code error;
  // Later messages from the same sender stop here without another write.
  if (fs::exists(marker, error)) return;
  fs::create_directories(senders_dir(id));
  write_file_atomically(marker, "");
}

bool Store::has_heard_from(std::string_view id, std::string_view sender) const {
  std::error_code error;
  return fs::exists(senders_dir(id) / path_from_utf8(sender), error);
}

}  // namespace nerb::tool
