#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The self-status in the simulated router: a publisher that keeps failing
# shows as a retrying group in /tmp/telvar_dir/status.json, and
# "telvar --status" reads it with the exit status a monitor acts on.
#   usage: status_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"

# The endpoint refuses group 6: three passes 20 s apart, each a failed try.
# Before the third pass, telvar --status asks the running daemon.
s=$(new_scenario failing)
echo "echo '*_6.json' > /tmp/awsiotpub_refuse" >"$s/setup"
cat >"$s/on-pass" <<SH
if [ "\$PASS" = 3 ]; then
  "$(readlink -f "$DAEMON")" --status >/tmp/status-pass3.txt 2>&1; echo \$? >/tmp/status-pass3.rc
fi
true
SH
run_scenario "$s" 3
out=$s.out/root/tmp
expect_eq "the run ended as asked" "$(cat "$s.status")" 0
expect_eq "a live daemon with a retrying group: exit 1" "$(cat "$out/status-pass3.rc" 2>/dev/null)" 1
expect_contains "the table names the failing group" "problem:   group 6 retrying" "$(cat "$out/status-pass3.txt" 2>/dev/null)"

status=$out/telvar_dir/status.json
check=$(/usr/bin/python3 - "$status" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
g = {x["group"]: x for x in d["groups"]}
c = {x["name"]: x for x in d["categories"]}
print("passes", d["passes"])
print("pass", d["lastPass"]["outcome"], d["lastPass"]["wait"], d["lastPass"]["childrenStarted"] > 0)
print("g6", g[6]["result"], g[6]["attempts"], g[6]["nextTry"] - d["written"], g[6]["lastPublished"])
print("g1", g[1]["result"] in ("published", "nothing to send"), g[1]["lastPublished"] is not None)
print("routerInfo published", c["routerInfo"]["lastPublished"] is not None)
print("outbox", json.dumps(d["outbox"]))
PY
)
expect_contains "three passes" "passes 3" "$check"
expect_contains "the last pass reported and waits 20 s for the retry" "pass reported 20 True" "$check"
expect_contains "group 6 retrying, 3 failed tries, next in 20 s, never published" "g6 retrying 3 20 None" "$check"
expect_contains "group 1 went out" "g1 True True" "$check"
expect_contains "its categories count as published" "routerInfo published True" "$check"
expect_contains "no outbox" 'outbox {"enabled": false}' "$check"

# After the run the daemon is gone: the copy, read through the test root,
# says so with exit 2; --json gives the file byte for byte.
export TELVAR_STATUS_ROOT=$s.out/root
"$DAEMON" --status >"$WORK/after.txt" 2>&1
expect_eq "no running daemon: exit 2" "$?" 2
expect_contains "and why" "no running telvar" "$(cat "$WORK/after.txt")"
"$DAEMON" --status --json >"$WORK/after.json" 2>/dev/null
if cmp -s "$WORK/after.json" "$status"; then pass "--json prints the file as it is"; else fail "--json differs from the file"; fi

# A running telvar (a copy of sleep under that name) with the status made
# its own: the exit status follows the groups, the file's age and its trust.
mkdir -p "$WORK/fake/bin" "$WORK/fake/root/var/run" "$WORK/fake/root/tmp/telvar_dir"
cp /bin/sleep "$WORK/fake/bin/telvar"
"$WORK/fake/bin/telvar" 300 &
fake=$!
echo "$fake" >"$WORK/fake/root/var/run/telvar.pid"
own=$WORK/fake/root/tmp/telvar_dir/status.json
export TELVAR_STATUS_ROOT=$WORK/fake/root
case_status() {  # case_status WHAT WANTED PYTHON-EDIT [SHELL-AFTER]
  /usr/bin/python3 - "$status" "$own" "$fake" <<PY
import json, sys, time
d = json.load(open(sys.argv[1])); d["pid"] = int(sys.argv[3]); d["written"] = int(time.time())
d["writtenUptime"] = int(float(open("/proc/uptime").read().split()[0]))
$3
open(sys.argv[2], "w").write(json.dumps(d) if isinstance(d, dict) else d)
PY
  chmod 0644 "$own"
  [ -n "${4:-}" ] && eval "$4"
  "$DAEMON" --status >"$WORK/case.txt" 2>&1
  expect_eq "$1" "$?" "$2"
}
case_status "retrying group: 1" 1 "pass"
case_status "all groups fine: 0" 0 'for g in d["groups"]: g.update(result="published"); g.pop("attempts", None); g.pop("nextTry", None)'
case_status "no connection in the last pass: 1" 1 'd["groups"] = []; d["lastPass"]["outcome"] = "no connection"'
case_status "older than two passes (1505 s): 2" 2 'd["written"] -= 1505; d["writtenUptime"] -= 1505'
case_status "two passes and a slow one (1495 s): 1" 1 'd["written"] -= 1495; d["writtenUptime"] -= 1495'
# The wall clock stepped since the file was written: its uptime ages it.
case_status "clock set 5 years on since: 1" 1 'd["written"] -= 5 * 365 * 86400'
case_status "clock set a day back since: 1" 1 'd["written"] += 86400'
case_status "without its uptime, aged by the wall clock: 2" 2 'd.pop("writtenUptime"); d["written"] -= 1505'
case_status "another daemon's status: 2" 2 'd["pid"] += 1'
case_status "not a status document: 2" 2 'd = "{\"version\": 1}"'
case_status "truncated: 2" 2 'd = json.dumps(d)[:100]'
case_status "writable by others: 2" 2 "pass" "chmod o+w '$own'"
kill "$fake"
wait "$fake" 2>/dev/null
finish
