#!/usr/bin/env bash
# Runs every test of the project, in legs:
#   main     unit tests, the tool's tests, the suite against faulty tools and against the
#            reference tool (one CTest test per check)
#   asan     our unit tests and the suite against the reference tool, under
#            AddressSanitizer with UndefinedBehaviorSanitizer
#   tsan     the same under ThreadSanitizer
#   release  everything built as a user's first build is (Release), then the unit tests and
#            the suite against the reference tool
#   portable the Linux binaries built on the portable POSIX code (as macOS builds them):
#            checks that they use none of Linux's own calls, then the platform tests and the
#            whole suite against the reference tool
#   clang    every target built with clang and the unit tests and the whole suite run, so
#            that what only one compiler accepts shows at once
#   windows  cross-built Windows executables run under wine (scripts/test-windows.sh)
#   windows-release  the same built as Release (scripts/test-windows.sh --release)
#   macos    the suite and the reference tool cross-built for macOS x86-64 and arm64 with
#            zig, checked to be Mach-O executables of each architecture; nothing runs
#            (scripts/test-macos.sh)
#   linux-arm64  cross-built for Linux arm64 and run under qemu's user-mode emulation: the
#            platform tests and the whole suite with the strict profile against the arm64
#            reference tool (scripts/test-linux-arm64.sh); opt-in, not among the default legs,
#            since it takes longer than CI's budget leaves
# Every leg treats compiler warnings as errors (NERB_WARNINGS_AS_ERRORS), and every test
# program it runs has a time bound (CTest's TIMEOUT, scripts/bounded.sh around the direct
# runs), so that a hang fails the leg within minutes and names the test that hung. Each leg
# prints its time at its end, and the whole run its legs' times.
# Usage: scripts/test.sh [LEG...]   (default: every leg but linux-arm64)
set -euo pipefail
cd "$(dirname "$0")/.."

legs=("$@")
[[ ${#legs[@]} -eq 0 ]] && legs=(main asan tsan release portable clang windows windows-release macos)
jobs=$(nproc)

scripts/install-deps.sh

# build_and_test DIR [CMAKE_ARGS...]: configure, build and run CTest in DIR.
build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DNERB_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  # Tests without a TIMEOUT of their own get this one.
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300)
}


# sanitized DIR [CMAKE_ARGS...]: the unit tests of our own code and the whole suite against
# the reference tool, built with the sanitizer the arguments name. Any finding aborts.
sanitized() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DNERB_WARNINGS_AS_ERRORS=ON -DNERB_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" --target nerb_platform_tests nerb_report_floor_tests \
    nerb_harness_tests nerb_frame_tests nerb-acceptance nerb
  for test in nerb_platform_tests nerb_report_floor_tests nerb_harness_tests nerb_frame_tests; do
    scripts/bounded.sh 900 "$dir/bin/$test"
  done
  scripts/bounded.sh 600 "$dir/bin/nerb-acceptance" --format terse --strict
}

times=()
run_started=$SECONDS
leg=""
# A failing leg still says how long it and the run took.
trap 'status=$?; [[ $status -ne 0 && -n $leg ]] &&
  echo "=== leg $leg FAILED after $((SECONDS - leg_started)) s (run: $((SECONDS - run_started)) s) ==="' EXIT
for leg in "${legs[@]}"; do
  echo "=== leg: $leg ==="
  leg_started=$SECONDS
  case $leg in
    main) build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    asan)
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        sanitized build-asan -DCMAKE_BUILD_TYPE=Debug -DNERB_SANITIZE=address ;;
    tsan)
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        sanitized build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNERB_SANITIZE=thread ;;
    release)
      # Every target is built, so that a warning the optimiser finds anywhere stops the leg;
      # the long tests are the main leg's.
      cmake -S . -B build-release -DNERB_WARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
      cmake --build build-release -j"$jobs"
      for test in nerb_platform_tests nerb_report_floor_tests nerb_harness_tests nerb_frame_tests; do
        scripts/bounded.sh 600 build-release/bin/$test
      done
      scripts/bounded.sh 300 build-release/bin/nerb-acceptance --format terse ;;
    portable)
      cmake -S . -B build-portable -DNERB_WARNINGS_AS_ERRORS=ON -DNERB_PORTABLE_POSIX=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNERB_BUILD_BENCH=OFF >/dev/null
      cmake --build build-portable -j"$jobs" --target nerb-acceptance nerb nerb_platform_tests
      linux_only=$(nm -D --undefined-only build-portable/bin/nerb-acceptance build-portable/bin/nerb |
        grep -wE 'eventfd|pipe2|prctl|accept4' || true)
      if [[ -n $linux_only ]]; then
        echo "portable leg: the binaries use Linux's own calls:"
        echo "$linux_only"
        exit 1
      fi
      scripts/bounded.sh 600 build-portable/bin/nerb_platform_tests
      scripts/bounded.sh 300 build-portable/bin/nerb-acceptance --format terse --strict ;;
    clang)
      scripts/install-deps.sh --clang
      CC=clang CXX=clang++ cmake -S . -B build-clang -DNERB_WARNINGS_AS_ERRORS=ON \
        -DCMAKE_BUILD_TYPE=Debug >/dev/null
      cmake --build build-clang -j"$jobs"
      for test in nerb_platform_tests nerb_report_floor_tests nerb_harness_tests nerb_frame_tests; do
        scripts/bounded.sh 600 build-clang/bin/$test
      done
      scripts/bounded.sh 300 build-clang/bin/nerb-acceptance --format terse --strict ;;
    windows | windows-release)
      if [[ ! -x scripts/test-windows.sh ]]; then
        echo "windows leg: scripts/test-windows.sh missing"
        exit 1
      fi
      if [[ $leg == windows ]]; then scripts/test-windows.sh; else scripts/test-windows.sh --release; fi ;;
    macos) scripts/test-macos.sh ;;
    linux-arm64) scripts/test-linux-arm64.sh ;;
    *)
      echo "unknown leg '$leg' (main, asan, tsan, release, portable, clang, windows, windows-release," \
        "macos, linux-arm64)" >&2
      exit 2 ;;
  esac
  times+=("$leg $((SECONDS - leg_started)) s")
  echo "=== leg $leg passed in $((SECONDS - leg_started)) s ==="
done
echo "=== all legs passed in $((SECONDS - run_started)) s: $(IFS=,; echo "${times[*]}" | sed 's/,/, /g') ==="
