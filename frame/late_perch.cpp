#include "frame/late_perch.h"

#include <optional>
#include <system_error>

namespace nerb::frame {
namespace {

using Steady = std::chrono::steady_clock;

// The file time of `path` on the check's clock, as its writer left it; nullopt when it is not
// there.
std::optional<Steady::time_point> written_at(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_time_type file_time = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  // Measured on the file clock itself, which every library has, rather than converted.
  const auto ago = std::filesystem::file_time_type::clock::now() - file_time;
  return Steady::now() - std::chrono::duration_cast<Steady::duration>(ago);
}

}  // namespace

void note_late_perches(const std::vector<LatePerch>& perches, report::Transcript& transcript) {
  for (const LatePerch& perch : perches) {
    // Seen now, by this look: when the marker was made the suite cannot tell, and its file
    // time is the tool's to set (a perch made elsewhere and moved into place keeps its own).
    report::Observation look;
    look.kind = report::ObservationKind::late_perch_look;
    look.perch = perch.id;
    look.span = perch.settle;
    look.at = Steady::now();
    look.marker_time = written_at(perch.folder / "ready");
    std::error_code error;
    look.seen = look.marker_time                               ? report::PerchSeen::ready
                : std::filesystem::exists(perch.folder, error) ? report::PerchSeen::folder_only
                                                               : report::PerchSeen::absent;
    transcript.add_observation(std::move(look));
  }
}

}  // namespace nerb::frame
