#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pass spread: with --spread the daemon sleeps the router's own offset,
# drawn from its MAC address, before its first pass; without it the passes
# start as before. The simulator counts every sleep as the start of a pass, so
# the offset is the sleep of its first one, and the daemon's first pass its
# second.
#   usage: spread_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"
command -v python3 >/dev/null || { echo "skipped: needs python3"; exit 77; }

# Uptime of pass N's start.
pass_uptime() { awk -v n="$2" -F'\t' '$1 == n {print $3}' "$1.out/passes.tsv"; }
pass_sleep() { awk -v n="$2" -F'\t' '$1 == n {print $2}' "$1.out/passes.tsv"; }

s0=$(new_scenario plain)
run_scenario "$s0" 2
s1=$(new_scenario spread)
run_scenario "$s1" 2 -- -c /tmp/media/nand/router-analytics --spread 3600
expect_eq "both ran" "$(cat "$s0.status") $(cat "$s1.status")" "0 0"

# The offset the router's MAC (the envelope's) gives: FNV-1a of its hex digits.
mac=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline().partition(" ")[2])["routerHardware"]["deviceInfo"]["macAddress"])' \
  "$s1.out/received.txt")
want=$(python3 - "$mac" <<'PY'
import sys
h = 14695981039346656037
for c in sys.argv[1].upper():
    if c in "0123456789ABCDEF":
        h = ((h ^ ord(c)) * 1099511628211) % 2**64
print(h % 3600)
PY
)
expect_contains "the offset is logged" "Passes spread: $want secs after start" "$(runlog "$s1")"
expect_lacks "no offset without the option" "Passes spread" "$(runlog "$s0")"
expect_eq "the offset is slept before the first pass" "$(pass_sleep "$s1" 1)" "$want"
expect_eq "without it the first pass waits as before" "$(pass_sleep "$s0" 1)" 600
# Start-up takes the same simulated time in both runs, give or take a second.
shift_s=$(( $(pass_uptime "$s1" 2) - $(pass_uptime "$s0" 1) ))
if [ "$shift_s" -ge $((want - 1)) ] && [ "$shift_s" -le $((want + 1)) ]; then pass "the first pass starts $shift_s s later"
else fail "the first pass starts $shift_s s later, wanted $want"; fi
finish
