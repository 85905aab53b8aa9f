#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up of the daemon in the simulated router: a second start, -v, and
# options that end the program.
#   usage: startup_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"

# A pid file from an earlier start: the daemon refuses, after emptying its logs.
s=$(new_scenario second-start)
cat >"$s/setup" <<'SH'
mkdir -p /tmp/router-analytics
echo "old line" >/tmp/router-analytics/ra_run_log
echo "old init" >/tmp/router-analytics/ra_init_log
printf 4242 >/var/run/telvar.pid
SH
run_scenario "$s" 1
expect_eq "second start ends before any pass" "$(cat "$s.status")" 1
expect_contains "second start says so" "telvar already running." "$(console "$s")"
expect_eq "pid file untouched" "$(cat "$s.out/root/run/telvar.pid" 2>/dev/null)" 4242
expect_eq "run log emptied" "$(ls "$s.out/root/tmp/router-analytics/" | tr '\n' ' ')" ""

# -v prints two lines and ends without making any directory.
s=$(new_scenario version)
run_scenario "$s" 1 -- -v
c=$(console "$s")
expect_contains "-v prints the version" "Version V1.5.0.16" "$c"
expect_eq "-v prints two lines" "$(grep -c . <<<"$c")" 2
expect_eq "-v makes no directory" "$(ls -d "$s.out/root/tmp/telvar_dir" "$s.out/root/tmp/router-analytics" 2>/dev/null)" ""

# Unknown and incomplete options end the program with their message.
s=$(new_scenario unknown)
run_scenario "$s" 1 -- -z
expect_contains "unknown option" "Unknown option '-z'." "$(console "$s")"
s=$(new_scenario incomplete)
run_scenario "$s" 1 -- -c
expect_contains "-c without a directory" "Option -c requires an argument." "$(console "$s")"

# -c with 200 characters: the publisher is looked up under the first 127.
s=$(new_scenario long-dir)
long=/tmp/$(printf 'd%.0s' $(seq 195))
run_scenario "$s" 1 -- -c "$long"
expect_contains "publisher directory cut to 127 characters" \
  "LD_LIBRARY_PATH=/usr/share ${long:0:127}/awsiotpub " "$(runlog "$s")"
finish
