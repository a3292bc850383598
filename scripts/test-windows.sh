#!/usr/bin/env bash
# The Windows leg: cross-builds the suite, the reference tool and the tests for Windows x86-64
# with mingw-w64 into build-win, then runs under wine the unit tests that apply on Windows and
# the whole suite against the Windows reference tool. Where the cross compiler or wine cannot
# be installed it says so and exits 0, skipping only this leg.
# With --release first it builds every target as Release into build-win-release instead, and
# runs the same tests there.
# Extra arguments go to the suite (e.g. scripts/test-windows.sh --format terse native_setup).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-win
build_type=RelWithDebInfo
targets=(--target nerb-acceptance nerb nerb_platform_tests nerb_report_floor_tests nerb_harness_tests nerb_frame_tests)
if [[ ${1:-} == --release ]]; then
  shift
  build=$root/build-win-release
  build_type=Release
  # All of them: the point is that a user's Release build compiles without a warning.
  targets=()
fi
started=$SECONDS

skip() {
  echo "test-windows: SKIPPED, the Windows leg did not run: $*"
  exit 0
}

scripts/install-deps.sh --windows ||
  skip "could not install g++-mingw-w64-x86-64-posix, wine and wine64"
for program in x86_64-w64-mingw32-g++-posix wine; do
  command -v "$program" >/dev/null || skip "$program is not on the PATH"
done

# A wine prefix of the leg's own, so that nothing else using wine is disturbed, with a wine
# server that stays up for the whole leg instead of starting again for every test.
# One prefix for both builds: the first run creates it, which takes a while.
export WINEPREFIX=$root/build-win/wine-prefix
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit 0 >/dev/null 2>&1 || skip "wine cannot start programs here"

# The suite starts the tool by its Windows path; wine maps the whole file system to Z:.
tool_path="Z:${build//\//\\}\\bin\\nerb.exe"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=$build_type -DNERB_WARNINGS_AS_ERRORS=ON "-DNERB_TOOL_PATH=$tool_path" >/dev/null
# The tool's own tests are left to `ctest` in build-win by hand: under wine every process
# start costs tens of milliseconds and they start thousands.
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
built=$SECONDS

status=0
echo "== unit tests under wine"
for test in nerb_platform_tests nerb_report_floor_tests nerb_harness_tests nerb_frame_tests; do
  scripts/bounded.sh 900 wine "$build/bin/$test.exe" | tr -d '\r' || status=1
done
tested=$SECONDS

echo "== the suite against $tool_path"
scripts/bounded.sh 600 wine "$build/bin/nerb-acceptance.exe" "$@" | tr -d '\r' || status=1

echo "test-windows: build $((built - started)) s, unit tests $((tested - built)) s," \
  "suite $((SECONDS - tested)) s, total $((SECONDS - started)) s"
exit "$status"
