#include "frame/perch_fixture.h"

#include <string>

#include "frame/sandbox_home.h"

namespace nerb::frame {

void write_perch_fixture(const std::filesystem::path& data_root, std::string_view id,
                         std::string_view state, std::string_view session) {
  const std::filesystem::path folder = data_root / "nerbery" / std::string(id);
  create_fixture_dir(folder / "inbox");
  write_fixture_file(folder / "ready", "");
  std::string record = R"({"nerb_id":")";
  record += id;
  record += R"(","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":")";
  record += session;
  record += R"(","state":")";
  record += state;
  record += R"("})";
  write_fixture_file(folder / "info.json", record);
}

}  // namespace nerb::frame
