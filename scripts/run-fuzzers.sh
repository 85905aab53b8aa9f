#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target of a fuzz build (cmake -DVANTOR_FUZZ=ON with Clang)
# for a bounded time each, one per core at a time, starting from its
# committed corpus. New inputs go to a scratch folder, never into the
# repository. Exit status 1 when a target crashed, leaked, hit a sanitizer
# report or timed out.
#   usage: scripts/run-fuzzers.sh BUILD-DIR [SECONDS-PER-TARGET]
set -uo pipefail
build=${1:?usage: run-fuzzers.sh BUILD-DIR [SECONDS]} seconds=${2:-10}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
# One target per core at a time; the reports are printed in order afterwards.
jobs=$(nproc 2>/dev/null || echo 1)
run_target() {  # run_target TARGET NAME
  local target=$1 name=$2
  mkdir -p "$work/$name/corpus" "$work/$name/tmp"
  # -close_fd_mask=1: the daemon's console lines would flood the output.
  TMPDIR=$work/$name/tmp "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=1 -artifact_prefix="$work/$name/" -print_final_stats=1 \
    "$work/$name/corpus" "$src/fuzz/corpus/$name" >"$work/$name/log" 2>&1
  echo $? >"$work/$name/status"
}
names=()
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" "$name" &
done
wait
status=0
for name in "${names[@]}"; do
  if [ "$(cat "$work/$name/status" 2>/dev/null)" = 0 ]; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name/log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz $name: FAILED"
    tail -n 60 "$work/$name/log"
    for crash in "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* "$work/$name"/oom-*; do
      [ -e "$crash" ] && { echo "input (base64):"; base64 "$crash" | head -c 4000; echo; }
    done
    status=1
  fi
done
exit $status
