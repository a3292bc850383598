// A receiver's perch that had not appeared when a check's settle ended. When the check fails,
// its home is looked at once more before it goes: the failure report says whether the perch
// was there by then, or not.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "report/transcript.h"

namespace nerb::frame {

struct LatePerch {
  std::string id;
  std::filesystem::path folder;  // the perch's folder under the data root
  std::chrono::milliseconds settle{0};
};

// Adds to `transcript`, for each perch, whether it is ready now (with its marker's file time,
// named as such), has a folder alone or is still missing, as a timeline event and a line
// under the failure.
void note_late_perches(const std::vector<LatePerch>& perches, report::Transcript& transcript);

}  // namespace nerb::frame
