#!/usr/bin/env bash
# Builds the suite and the reference tool, then runs the suite against that tool.
# It also lists the checks for CTest (the target nerb_check_tests), so that
# `ctest --test-dir build -R '^check\.native_setup$'` works right after it.
# Extra arguments go to the suite (e.g. scripts/run-suite.sh --format terse native_setup).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target nerb-acceptance nerb nerb_check_tests
exec build/bin/nerb-acceptance "$@"
