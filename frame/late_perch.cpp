#include "frame/late_perch.h"

#include <optional>
#include <system_error>

#include "platform/stopped_time.h"
#include "report/duration_text.h"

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

std::string ms_into(Steady::time_point at, Steady::time_point origin) {
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string text = "+";
  text += report::ms_text(platform::running_between(origin, at));
  return text;
}

}  // namespace

void note_late_perches(const std::vector<LatePerch>& perches, report::Transcript& transcript) {
  const Steady::time_point origin = transcript.origin();
  for (const LatePerch& perch : perches) {
    const std::string lead = "the receiver's perch " + perch.id + " had not appeared when the " +
                             std::to_string(perch.settle.count()) + " ms settle ended; ";
    // Seen now, by this look: when the marker was made the suite cannot tell, and its file
    // time is the tool's to set (a perch made elsewhere and moved into place keeps its own).
    const Steady::time_point now = Steady::now();
    if (const auto stamped = written_at(perch.folder / "ready")) {
      transcript.add_event({now, "check failed; perch " + perch.id + " ready by then"});
      transcript.add_observed(lead + "the suite found it ready at " + ms_into(now, origin) +
                              ", when the check failed (its ready marker's file time, which "
                              "the tool sets, reads " +
                              ms_into(*stamped, origin) + ")");
      continue;
    }
    std::error_code error;
    const bool folder = std::filesystem::exists(perch.folder, error);
    transcript.add_event({now, "check failed; perch " + perch.id +
                                   (folder ? " has a folder but no ready marker" : " not there")});
    transcript.add_observed(lead + (folder ? "at " + ms_into(now, origin) +
                                                 ", when the check failed, it had a folder but "
                                                 "no ready marker"
                                           : "it was still not there at " + ms_into(now, origin) +
                                                 ", when the check failed"));
  }
}

}  // namespace nerb::frame
