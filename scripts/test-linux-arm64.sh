#!/usr/bin/env bash
# The linux-arm64 leg: cross-builds the suite, the reference tool and the platform tests for
# Linux arm64 with Debian's aarch64 cross compiler (cmake/aarch64-linux-gnu.cmake) into
# build-arm64, then runs under qemu's user-mode emulation the platform tests and the whole
# suite with the strict profile against the arm64 reference tool. Where the cross compiler or
# qemu is missing and cannot be installed, the leg fails: it runs only when asked for.
# Extra arguments go to the suite (e.g. scripts/test-linux-arm64.sh --format json).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-arm64
started=$SECONDS

scripts/install-deps.sh --linux-arm64
qemu=$(command -v qemu-aarch64 || command -v qemu-aarch64-static || true)
if [[ -z $qemu ]]; then
  echo "linux-arm64: no qemu-aarch64 on the PATH (scripts/install-deps.sh --linux-arm64)" >&2
  exit 1
fi
sysroot=/usr/aarch64-linux-gnu

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNERB_WARNINGS_AS_ERRORS=ON -DNERB_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nerb-acceptance nerb nerb_platform_tests
built=$SECONDS

# The build must really be arm64, and run as such: the emulator reports the machine.
file_header=$(od -An -tx1 -j18 -N2 "$build/bin/nerb-acceptance" | tr -d ' \n')
if [[ $file_header != b700 ]]; then
  echo "linux-arm64: $build/bin/nerb-acceptance is not an aarch64 ELF (e_machine $file_header)" >&2
  exit 1
fi
emulate=("$qemu" -L "$sysroot")

# What qemu's user-mode emulation cannot do, so these platform tests are left out here (the
# Linux arm64 section of docs/platforms.md says why):
#  - it runs the vfork inside posix_spawn as a fork, so an exec that fails in the child is
#    never reported to the parent: a missing program starts and exits with 127;
#  - the test child starts copies of itself by /proc/self/exe, an arm64 program the host
#    kernel cannot run without a binfmt_misc registration (launcher scripts stand in for
#    the programs the suite and the tests start by path, not for these);
#  - its statx gives no mount id, so a bind mount of the same file system cannot be told
#    from the folder it is in (as on kernels before 5.8).
skipped=(
  Runner.AMissingExecutableIsALaunchFailureNamingTheProgram
  ProcessScope.EndAllStopsARunHeldOpenByWhatAnEndedChildStarted
  ProcessScope.EndAllStopsWhatAChildStartedAfterTheChildHasEnded
  ProcessScopePosix.EndAllStopsTheReadingWhateverHoldsThePipes
  ProcessScopePosix.EndAllStopsAReadOfATakenPipe
  'ProcessScopePosix/EscapedDescendant.*'
  RemoveTree.NeverEntersAMountInsideTheTree
)
filter="-$(IFS=:; echo "${skipped[*]}")"

status=0
echo "== platform tests under $(basename "$qemu"), but for ${#skipped[@]} that need what it lacks"
scripts/bounded.sh 1200 "${emulate[@]}" "$build/bin/nerb_platform_tests" \
  "--gtest_filter=$filter" || status=1
tested=$SECONDS

echo "== the whole suite with the strict profile against the arm64 reference tool"
scripts/bounded.sh 1200 "${emulate[@]}" "$build/bin/nerb-acceptance" --format terse --strict "$@" ||
  status=1

echo "linux-arm64: build $((built - started)) s, platform tests $((tested - built)) s," \
  "suite $((SECONDS - tested)) s, total $((SECONDS - started)) s"
exit "$status"
