#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The router's wall clock steps between passes, as it does when the cloud or
# NTP sets it after a boot with a wrong clock, or a user sets it back: the
# documents' time stamps follow the wall clock, while report intervals,
# traffic hours and retries keep to the router's uptime.
#   usage: clock_jump_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"
for tool in python3 busybox; do
  command -v $tool >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done

# jump_scenario NAME: a copy of the default scenario with WAN counters
# the on-pass script moves.
jump_scenario() {
  local s; s=$(new_scenario "$1")
  mkdir -p "$s/proc/net"
  echo "erouter0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" >"$s/proc/net/dev"
  echo "$s"
}

# An on-pass script: JUMPS holds "PASS SECONDS" pairs, SECONDS signed or
# "=EPOCH" to set the clock to that moment; 1 MiB sent and 2 MiB received
# a pass on the WAN.
jumping_on_pass() {
  cat <<SH
set -e
fixture=\$SIM_FIXTURES/proc/net/dev
read -r _ rx _ _ _ _ _ _ _ tx _ <"\$fixture"
echo "erouter0: \$((rx + 2097152)) 10 0 0 0 0 0 0 \$((tx + 1048576)) 10 0 0 0 0 0 0" >"\$fixture"
while read -r at step; do
  [ "\$at" = "\$PASS" ] || continue
  case \$step in
    =*) read -r _ wall <<<"\$(simclock-ctl now)"; step=\$((\${step#=} - wall)) ;;
  esac
  simclock-ctl jump "\$step"
  echo "pass \$PASS: jumped \$step s to \$(simclock-ctl now)" >>/tmp/jumps.log
done <<'JUMPS'
$1
JUMPS
SH
}

# check_documents OUT-DIR PASSES CATEGORY:INTERVAL-S...: the group-1
# documents received, one a pass (routerInfo is due every pass), held to
# their uptime ("upTime") and wall clock ("timeStamp").
check_documents() {
  python3 - "$@" <<'PY'
import datetime as dt, json, re, sys
out, passes, cats = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def check(what, cond, detail=""):
    print(("ok: " if cond else "FAIL: ") + what + ("" if cond else " " + str(detail)))
docs = []
for line in open(out + "/received.txt"):
    topic, _, body = line.partition(" ")
    d = json.loads(body)
    if d.get("routerHardware", {}).get("eventType") == 1:
        docs.append(d)
def uptime(d):
    m = re.match(r" (\d+) days (\d\d):(\d\d):(\d\d)$", d["routerInfo"]["upTime"])
    return ((int(m[1]) * 24 + int(m[2])) * 60 + int(m[3])) * 60 + int(m[4])
ups = [uptime(d) for d in docs]
check("one routerInfo a pass", len(docs) == passes, len(docs))
check("uptime moves on by a pass each time", all(590 <= b - a <= 700 for a, b in zip(ups, ups[1:])),
      [b - a for a, b in zip(ups, ups[1:])])
for entry in cats:
    key, interval = entry.split(":")
    interval = int(interval)
    at = [u for d, u in zip(docs, ups) if key in d]
    gaps = [b - a for a, b in zip(at, at[1:])]
    # Due once more than the interval has gone by: the first pass after it.
    check(key + " no more often than its interval", all(g > interval for g in gaps), gaps)
    check(key + " not left out for longer than its interval and a pass", all(g <= interval + 700 for g in gaps),
          gaps)
    check(key + " reported through the run", len(at) >= (ups[-1] - ups[0]) // (interval + 700), len(at))
with open(out + "/meters.txt", "w") as f:
    for d, u in zip(docs, ups):
        if "trafficMeter" in d:
            f.write("%d %s\n" % (u, json.dumps(d["trafficMeter"], separators=(",", ":"))))
with open(out + "/stamps.txt", "w") as f:
    for d in docs:
        ts = d["routerHardware"]["timeStamp"]
        f.write("%04d-%02d-%02d %02d:%02d\n" % (*ts["date"], *ts["time"][:2]))
PY
}

# ---------------------------------------------------------------------------
# A router that boots on 2000-01-01, is set to the right time in pass 3, and
# then has its clock stepped 5 years on, a day back and a minute back.
# routerInfo every pass, connectedDevice every 25 min (every third pass),
# routerConfig every 45 min (every fifth), one-hour traffic periods, every
# value in every report.
s=$(jump_scenario jumps)
sed -i 's/^wallclock = .*/wallclock = 2000-01-01 00:00:00/' "$s/sim.conf"
set_policy "$s" 'p.update(routerInfo="1", connectedDevice="25", routerConfig="45", trafficMeter="60",
                          dailyUpdateMethod="1")'
right=$(date -u -d '2026-03-02 08:00:00' +%s)
jumping_on_pass "3 =$right
8 $((5 * 365 * 86400))
13 -86400
18 -60" >"$s/on-pass"
# Right after a step, before the daemon's next pass: telvar --status.
cat >>"$s/on-pass" <<SH
case \$PASS in
  3 | 8 | 13)
    rc=0
    "$(readlink -f "$DAEMON")" --status >/tmp/status-\$PASS.txt 2>&1 || rc=\$?
    echo \$rc >>/tmp/status.rc ;;
esac
SH
run_scenario "$s" 24
expect_eq "jump run completed" "$(cat "$s.status")" 0
expect_eq "four jumps" "$(grep -c jumped "$s.out/root/tmp/jumps.log")" 4
expect_eq "a live daemon stays healthy to --status across the steps" \
  "$(tr '\n' ' ' <"$s.out/root/tmp/status.rc")" "0 0 0 "
check_documents "$s.out" 24 connectedDevice:1500 routerConfig:2700 >"$s.checks" 2>&1
cat "$s.checks"
FAILURES=$((FAILURES + $(grep -c '^FAIL' "$s.checks")))
stamps=$(cat "$s.out/stamps.txt")
expect_eq "stamps before the clock is set are of the boot time" "$(sed -n 2p <<<"$stamps")" "2000-01-01 00:10"
expect_eq "stamps follow the set clock" "$(sed -n 3p <<<"$stamps")" "2026-03-02 08:00"
expect_eq "stamps follow the step five years on" "$(sed -n 8p <<<"$stamps" | cut -c1-10)" "2031-03-01"
expect_eq "stamps follow the step a day back" "$(sed -n 13p <<<"$stamps" | cut -c1-10)" "2031-02-28"

# Hours: each traffic period is one hour of six passes, 6 MiB sent and
# 12 MiB received; a jump neither counts an hour twice nor drops one.
meters=$(cat "$s.out/meters.txt")
expect_eq "every traffic period is one hour's" "$(cut -d' ' -f2 <<<"$meters" | sort | uniq -c | sed 's/^ *//')" \
  '3 {"Uplink":6,"Downlink":12}'
expect_eq "traffic periods an hour of uptime apart" \
  "$(awk 'NR > 1 { print int(($1 - prev) / 60) } { prev = $1 }' <<<"$meters" | tr '\n' ' ')" "60 60 "

# ---------------------------------------------------------------------------
# Change-only copies: with the daily update method 0 a category reports only
# what changed since its last report. Nothing changes here: after the first
# report in full no count is sent again, whatever the clock does.
s=$(jump_scenario change-only)
set_policy "$s" 'p.update(routerInfo="1", connectedDevice="15", routerConfig="15", trafficMeter="1440")'
jumping_on_pass "3 -86400
6 $((5 * 365 * 86400))
9 -60" >"$s/on-pass"
run_scenario "$s" 12
expect_eq "change-only run completed" "$(cat "$s.status")" 0
python3 - "$s.out/received.txt" >"$s.counts" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    d = json.loads(line.split(" ", 1)[1])
    print(" ".join(k for k in ("connectedDevice", "routerConfig") if k in d))
PY
expect_eq "connectedDevice reported once" "$(grep -c connectedDevice "$s.counts")" 1
expect_eq "routerConfig reported once" "$(grep -c routerConfig "$s.counts")" 1

# ---------------------------------------------------------------------------
# Retries: the publisher refuses group 1 from pass 2 to pass 11, so the
# group goes through its fast retries, its hold and its late retries; the
# router booted in 1970 is set to the right time in pass 2, goes a day back
# during the fast retries and 5 years on during the hold. Its retries keep
# the same pace as those of a router whose clock never moved.
for run in steady retry; do
  s=$(jump_scenario $run)
  sed -i 's/^wallclock = .*/wallclock = @100/' "$s/sim.conf"
  set_policy "$s" 'p.update(routerInfo="1")'
  if [ $run = retry ]; then
    jumping_on_pass "2 =$right
3 -86400
7 $((5 * 365 * 86400))" >"$s/on-pass"
  else
    jumping_on_pass "" >"$s/on-pass"
    # A step to before 1970 is refused and leaves the clock alone.
    cat >>"$s/on-pass" <<'SH'
if [ "$PASS" = 1 ]; then
  before=$(simclock-ctl now | cut -d' ' -f2)
  simclock-ctl jump -1000 2>/tmp/refused.txt && echo moved >>/tmp/refused.txt
  echo "$before $(simclock-ctl now | cut -d' ' -f2)" >>/tmp/refused.txt
fi
SH
  fi
  cat >>"$s/on-pass" <<'SH'
case $PASS in
  2) echo '*_1.json' >/tmp/awsiotpub_refuse ;;
  12) rm -f /tmp/awsiotpub_refuse ;;
esac
SH
  run_scenario "$s" 16
  expect_eq "$run run completed" "$(cat "$s.status")" 0
done
refused=$(cat "$WORK/steady.out/root/tmp/refused.txt" 2>/dev/null)
expect_contains "a step before 1970 is refused" "cannot go to" "$refused"
expect_eq "the refused step leaves the clock alone" "$(tail -1 <<<"$refused" | awk '{ print $2 - $1 }')" 0
waits() { cut -f2 "$1.out/passes.tsv" | tail -n +2 | tr '\n' ' '; }
steady=$WORK/steady
expect_contains "the steady run holds the group after four fast retries" "600 20 20 20 600" "$(waits "$steady")"
expect_eq "retries wait as long whatever the clock does" "$(waits "$s")" "$(waits "$steady")"
expect_eq "as many failed attempts" "$(count_of "awsiot Publish failed !!" "$(runlog "$s")")" \
  "$(count_of "awsiot Publish failed !!" "$(runlog "$steady")")"
expect_eq "as many documents arrive" "$(grep -c '"eventType":1,' "$s.out/received.txt")" \
  "$(grep -c '"eventType":1,' "$steady.out/received.txt")"
expect_contains "the document goes out once the publisher takes it" "awsiot Publish success" \
  "$(runlog "$s" | tac | sed '/awsiot Publish failed/q')"

finish
