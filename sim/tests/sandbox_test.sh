#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the stand-in daemon for four passes in the simulated router and checks
# what the simulator promises: virtual time, the scripted changes between
# passes, the stand-ins, the interfaces, and that nothing reached the host.
#
# usage: sandbox_test.sh BUILD-DIR DAEMON
# Exit 77 (skipped) when this machine cannot make the sandbox.
set -uo pipefail

SIM_DIR=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
BUILD=${1:?build directory}
DAEMON=${2:?daemon binary}
SCENARIO=$SIM_DIR/testdata/scenario
MAC=02:5a:11:22:33:44

if [ "$(id -u)" -ne 0 ] || ! unshare --mount --net --pid --fork true 2>/dev/null; then
  echo "skipped: needs root and unshare"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sim-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/out
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  "$@" >/dev/null 2>&1 || fail "$what"
}

# Host paths the daemon, the scenario and the stand-ins write inside the sandbox.
host_paths=(/tmp/telvar_dir /tmp/router-analytics /var/run/telvar.pid /run/telvar.pid /dev/NULL /nvram /www
            /tmp/syscfg /tmp/ccsp_msg.cfg /tmp/onpass.log /tmp/setup_result /tmp/fake_telvar_retry
            /usr/sbin/openvpn /etc/sim-scenario-marker /usr/bin/syscfg /var/run/dbus/ccsp_bus_socket)
snapshot() {
  local p
  for p in "${host_paths[@]}"; do
    if [ -e "$p" ] || [ -L "$p" ]; then stat -c '%n %s %Y %i' "$p"; else echo "$p absent"; fi
  done
  md5sum /etc/hosts /etc/resolv.conf 2>/dev/null
  ip -o link | grep -ci "$MAC" || true
}
before=$(snapshot)

"$SIM_DIR/simulate" --build "$BUILD" --daemon "$DAEMON" --scenario "$SCENARIO" --out "$out" --quiet \
  --pass-timeout 20
status=$?
[ $status -eq 77 ] && { echo "skipped: the sandbox cannot be built here"; exit 77; }
[ $status -eq 0 ] || fail "simulate exited with $status"

after=$(snapshot)
[ "$before" = "$after" ] || fail "host paths changed: $(diff <(echo "$before") <(echo "$after"))"

runlog=$out/root/tmp/router-analytics/ra_run_log
[ -f "$runlog" ] || { echo "FAIL: no run log"; cat "$out/sim.log" 2>/dev/null; exit 1; }

# --- passes and virtual time ---------------------------------------------------
check "four passes completed" grep -qx 'passes=4' "$out/summary.txt"
sleeps=$(awk -F'\t' 'NR > 1 { printf "%s ", $2 }' "$out/passes.tsv")
[ "$sleeps" = "600 20 600 600 " ] || fail "sleeps per pass (the second request came in two parts): got '$sleeps'"

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" "$runlog"; }
mapfile -t uptimes < <(field uptime)
mapfile -t times < <(field gtod)
mapfile -t monos < <(field mono)
[ ${#uptimes[@]} -eq 4 ] || fail "expected 4 pass lines, got ${#uptimes[@]}"
in_range() { [ "$1" -ge "$2" ] && [ "$1" -le "$3" ]; }
# Start at uptime 1000 plus the daemon's 1 s attach wait; each pass adds its
# sleep plus the 1 s bus attach of dmquery. Within a pass real time moves the
# clock a little, but a pass-ending sleep takes it out again: where the
# passes end is exact, where they log is within a few seconds of it.
# (and the real time the platform took to start, a few seconds on a busy machine).
in_range "${uptimes[0]:-0}" 1001 1011 || fail "first pass uptime ${uptimes[0]:-none}"
expected=(600 20 600)
mapfile -t ends < <(awk -F'\t' 'NR > 1 { print $3 }' "$out/passes.tsv")
read -r -a slept <<<"$sleeps"
for i in 0 1 2; do
  d=$(( ${ends[i+1]:-0} - ${ends[i]:-0} ))
  [ "$d" -eq $(( ${slept[i+1]:-0} + 1 )) ] || fail "simulated time from the end of pass $((i + 1)) to the next: $d"
  d=$(( ${uptimes[i+1]:-0} - ${uptimes[i]:-0} ))
  in_range "$d" $(( expected[i] - 3 )) $(( expected[i] + 3 )) || fail "uptime step after pass $((i + 1)): $d"
  w=$(( ${times[i+1]:-0} - ${times[i]:-0} ))
  in_range "$w" $(( expected[i] - 3 )) $(( expected[i] + 3 )) || fail "wall-clock step after pass $((i + 1)): $w"
done
for i in 0 1 2 3; do
  [ "${monos[i]:-x}" = "${uptimes[i]:-y}" ] || fail "monotonic clock differs from uptime in pass $((i + 1))"
  in_range $(( ${times[i]:-0} - 1767225600 - ${uptimes[i]:-0} + 1000 )) -1 1 ||
    fail "wall clock and uptime disagree in pass $((i + 1))"
done

# --- scripted changes between passes -------------------------------------------
onpass=$(sed 's/ .*//' "$out/root/tmp/onpass.log" | tr '\n' ' ')
[ "$onpass" = "PASS=1 PASS=2 PASS=3 PASS=4 " ] || fail "on-pass runs: '$onpass'"
mapfile -t wans < <(field wan)
[ "${wans[*]}" = "up up down down" ] || fail "WAN state per pass: '${wans[*]}'"
check "memory fixture before the change" grep -q 'pass=2 .*mem=\[MemTotal: *262144 kB\]' "$runlog"
check "memory fixture changed by on-pass" grep -q 'pass=3 .*mem=\[MemTotal: *131072 kB\]' "$runlog"
check "sysfs fixture" grep -q 'pass=1 .* rx=123456' "$runlog"

# --- stand-ins, names and interfaces inside --------------------------------------
check "configuration store answered" grep -q 'pass=4 .*RA_enable=1 ' "$runlog"
check "data model answered from the scenario" grep -q 'pass=1 .*Device.DeviceInfo.ModelName=SIMTEST-1' "$runlog"
check "store value with = and space" grep -qx 'syscfg_key=a=b c' "$out/root/tmp/setup_result"
check "gateway reachable from setup" grep -qx 'gateway=reachable' "$out/root/tmp/setup_result"
check "listed host name answered" grep -q 'Ping www.vantor-router.example result = 0' "$runlog"
check "unlisted host name failed" grep -q 'Ping unlisted result = [1-9]' "$runlog"
check "scenario MAC read from sysfs" grep -q "pass=1 .*mac=$MAC" "$runlog"
check "brlan0 has the scenario MAC" grep -q "brlan0.*link/ether $MAC" "$out/net.txt"
for ifc in erouter0 wl0 wl1 wl0.1 wl1.1; do
  check "interface $ifc exists inside" grep -q "^[0-9]*: $ifc[@:]" "$out/net.txt"
done

# --- everything written landed in the sandbox -----------------------------------
check "/dev/NULL written inside" test -f "$out/root/dev/NULL"
check "pid file inside" test -s "$out/root/run/telvar.pid"
check "work directory inside" test -f "$out/root/tmp/telvar_dir/pass_4.json"
check "nvram inside" grep -qx 4 "$out/root/nvram/fake_telvar_passes"
check "committed store inside" test -s "$out/root/nvram/syscfg.db"
check "feature file from the scenario" test -x "$out/changed-root/usr/sbin/openvpn"
check "hosts list from the scenario" grep -q 'www.vantor-router.example' "$out/changed-root/etc/hosts"

if [ $failures -ne 0 ]; then
  echo "--- sim.log"; cat "$out/sim.log"
  echo "--- run log"; cat "$runlog"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
