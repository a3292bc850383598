#!/usr/bin/env bash
# Runs a command with a time bound, so that a hang fails its leg within minutes and names
# itself. Past the bound it prints the GoogleTest test that was running (from the command's
# own "[ RUN      ]" lines), the stacks of the command's threads and of its children's (with
# gdb, where it may attach), then kills the command's process group and exits with 124.
# The command's output is shown as it comes, without GoogleTest's per-test RUN and OK lines
# and its per-suite lines: what is left is what --gtest_brief shows.
# Usage: scripts/bounded.sh SECONDS COMMAND [ARGS...]
set -uo pipefail
if [[ $# -lt 2 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/bounded.sh SECONDS COMMAND [ARGS...]" >&2
  exit 2
fi
limit=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# A process group of its own, so that whatever the command started goes with it.
set -m
"$@" >"$log" 2>&1 &
pid=$!
set +m
tail -n +1 -f --pid="$pid" "$log" | grep --line-buffered -v -E '^(\[( +(RUN|OK) +|-{10})\].*)?\r?$' &
shower=$!

deadline=$((SECONDS + limit))
while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
  sleep 1
done

if kill -0 "$pid" 2>/dev/null; then
  sleep 1 # let the shower catch up with the log
  echo "*** HANG: '$*' was still running after $limit s"
  running=$(grep -E '^\[ RUN +\]' "$log" | tail -n 1 | tr -d '\r')
  if [[ -n $running ]] && ! grep -qE "^\[ +(OK|FAILED|SKIPPED) +\] ${running#*] }( |$)" "$log"; then
    echo "*** the test that hung: ${running#*] }"
  fi
  if command -v gdb >/dev/null; then
    for stuck in "$pid" $(ps -o pid= --ppid "$pid" 2>/dev/null); do
      echo "*** threads of process $stuck ($(ps -o args= -p "$stuck" 2>/dev/null | cut -c1-200)):"
      timeout 60 gdb -p "$stuck" -batch -nx -ex 'thread apply all bt' 2>&1 |
        grep -vE '^\[(New LWP|Thread debugging|Inferior)|libthread_db|No such file or directory' || true
    done
  fi
  kill -KILL -- -"$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  wait "$shower" 2>/dev/null
  exit 124
fi
wait "$pid"
status=$?
wait "$shower" 2>/dev/null
exit "$status"
