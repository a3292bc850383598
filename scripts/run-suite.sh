#!/usr/bin/env bash
# Builds the suite and the reference tool, then runs the suite against that tool.
# Extra arguments go to the suite (e.g. scripts/run-suite.sh --format terse native_setup).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target nerb-acceptance nerb
exec build/bin/nerb-acceptance "$@"
