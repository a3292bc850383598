/*
 * Builds one perch directory on disk from three caller-supplied strings and fixed values,
 * collecting the JSON record in memory before writing it out.
 */
#include "frame/perch_fixture.h"

#include <sstream>
#include <string>

#include "frame/sandbox_home.h"
#include "report/json_writer.h"

namespace nerb::frame {

void write_perch_fixture(const std::filesystem::path& data_root, std::string_view id,
                         std::string_view state, std::string_view session) {
  const std::filesystem::path folder = data_root / "nerbery" / std::string(id);
  create_fixture_dir(folder / "inbox");
  write_fixture_file(folder / "ready", "");
  std::ostringstream record;
  report::JsonWriter json(record);
  // Process id and start time are constants, so the same arguments give the same field values on
  // every run.
  json.begin_object().field("nerb_id", id).field("pid", 999999).field("mode", "listen");
  json.field("started", "2026-01-01T00:00:00Z").field("session_id", session);
  json.field("state", state).end_object();
  write_fixture_file(folder / "info.json", record.str());
}

}  // namespace nerb::frame
