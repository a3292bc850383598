#!/usr/bin/env bash
# Runs the whole suite N times in a row (default 100) while every core is kept busy by a
# busy loop, and says how many runs had a failure and which checks failed. Not run by CI.
#   scripts/stress.sh [N] [suite arguments...]      e.g. scripts/stress.sh 20 --test-threads 4
# NERB_BUILD_DIR picks the build folder (default: build); it is configured and built when
# the suite or the reference tool is missing there. Each run gets a temporary folder of its
# own, which must be empty again when the run ends.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-100}
[[ $# -gt 0 ]] && shift
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "error: the number of runs must be a positive whole number, not '$runs'" >&2
  exit 2
fi

build_dir=${NERB_BUILD_DIR:-build}
suite="$build_dir/bin/nerb-acceptance"
if [[ ! -x "$suite" || ! -x "$build_dir/bin/nerb" ]]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build_dir" -j"$(nproc)" --target nerb-acceptance nerb
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/nerb-stress.XXXXXX")
busy=()
cleanup() {
  if [[ ${#busy[@]} -gt 0 ]]; then kill "${busy[@]}" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  busy+=($!)
done

failed_runs=0
littered_runs=0
declare -A failures=()
times=()
for run in $(seq "$runs"); do
  temp="$work/tmp"
  mkdir -p "$temp"
  status=0
  start=$(date +%s%N)
  TMPDIR="$temp" "$suite" --format json "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  times+=("$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')")

  failed=$(sed -n 's/.*"name":"\([^"]*\)","event":"failed".*/\1/p' "$work/out")
  if [[ $status -ne 0 || -n "$failed" ]]; then
    failed_runs=$((failed_runs + 1))
    echo "run $run: exit status $status; failed: ${failed:-(no check reported failed)}"
    for name in $failed; do failures[$name]=$((${failures[$name]:-0} + 1)); done
    grep '"event":"failed"' "$work/out" | cut -c1-400 || true
    grep -v '^$' "$work/err" | head -5 || true
  fi
  if [[ -n "$(ls -A "$temp")" ]]; then
    littered_runs=$((littered_runs + 1))
    echo "run $run left behind: $(ls -A "$temp" | tr '\n' ' ')"
  fi
  rm -rf "$temp"
done

sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo
echo "runs: $runs with $(nproc) busy loops; suite arguments: ${*:-(none)}"
echo "wall time per run: min $(head -1 <<<"$sorted")s," \
  "median $(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")s, max $(tail -1 <<<"$sorted")s"
echo "runs with a failure: $failed_runs"
for name in "${!failures[@]}"; do echo "  $name: failed in ${failures[$name]} run(s)"; done
echo "runs that left something in their temporary folder: $littered_runs"
[[ $failed_runs -eq 0 && $littered_runs -eq 0 ]]
