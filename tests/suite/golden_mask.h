// A report with what differs from one run to the next replaced by named tokens, so that two
// runs of the same fixture give the same bytes and any other change shows.
#pragma once

#include <string>

namespace nerb::test {

// Where one fixture's run took place.
struct RunPlaces {
  std::string suite;        // the suite binary, as started
  std::string tool;         // the tool's path, as given with --tool
  std::string folder;       // the run's own folder, as the tool's path names it
  std::string real_folder;  // the same with its links resolved: where the sandbox homes are
};

// `report` with, in this order:
//   the suite's path -> <suite>;
//   each sandbox home (<folder>/nerb-sandbox-XXXXXX) -> <home>, a second one -> <home-2>, ...
//   in the order they first appear; the tool's path -> <tool>; the run's folder elsewhere ->
//   <tmp>;
//   the version the suite reports -> <version>;
//   durations: the number of "0.03s", "1.00 s" -> "<dur>s", "<dur> s"; JSON exec_time,
//   started_at, ended_at, duration, ran_for -> <dur>; JUnit time="..." -> time="<dur>";
//   a timeline entry's "    +512  " -> "  +<ms>  "; JSON at_ms -> <ms>;
//   "pid 1234" -> "pid <pid>", JSON "pid":1234 -> "pid":<pid>;
//   JUnit timestamp="..." -> <date>, hostname="..." -> <host>.
// Nothing else changes: a wording, a count or a byte count stays as the suite wrote it.
std::string masked(const std::string& report, const RunPlaces& places);

}  // namespace nerb::test
