// One failing check's report read in each format, for tests of what a failure report says.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nerb::test {

struct Reports {
  std::string pretty;        // from the failure's "----" line on
  std::string pretty_all;    // the whole pretty report
  nlohmann::json event;      // the check's failed event
  nlohmann::json suite_end;  // the last suite event
  std::string junit;
};

// Runs `check` against the fake tool `script` (after "#!/bin/sh") with `extra` options, once
// with the pretty report and once with JSON and JUnit.
Reports reports_of(const std::string& script, const std::string& check,
                   const std::vector<std::string>& extra = {});

// The failed event of `check` among the JSON lines `out`; null when there is none.
nlohmann::json failed_event(const std::string& out, const std::string& check);

// Expects each of `pieces` somewhere in `text`.
void expect_holds(const std::string& text, const std::vector<std::string>& pieces);

}  // namespace nerb::test
