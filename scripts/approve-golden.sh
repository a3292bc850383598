#!/usr/bin/env bash
# Rewrites the golden reports (tests/report/golden) from this build's suite: builds the
# golden test and what it runs, runs it once writing every fixture's baselines (and removing
# any that belongs to no fixture), then once more comparing, so that a text that does not
# hold still from one run to the next fails here rather than in review. Ends with what
# changed; look at the diff and commit it with the change that made it.
# Usage: scripts/approve-golden.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [[ ! -f $build/CMakeCache.txt ]]; then
  echo "approve-golden: $build is no configured build folder (cmake -S . -B $build first)" >&2
  exit 2
fi
cmake --build "$build" -j4 --target nerb_golden_report_tests
test=$build/bin/nerb_golden_report_tests
NERB_APPROVE_GOLDEN=1 scripts/bounded.sh 300 "$test" --gtest_brief=1
scripts/bounded.sh 300 "$test" --gtest_brief=1
git status --short -- tests/report/golden
git diff --stat -- tests/report/golden
