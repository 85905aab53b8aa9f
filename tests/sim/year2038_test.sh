#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A simulated day across 2038-01-19 03:14:07 UTC, the last second a signed
# 32-bit time_t holds: the run log's stamps, the documents' time stamps, the
# disconnection time stamps and the traffic files stay right after it. Run
# with the build machine's daemon and with the router's (32-bit ARM, under
# emulation: pass an armhf telvar; its build's sim/ libraries are preloaded).
#   usage: year2038_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"
for tool in python3 busybox; do
  command -v $tool >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done

# From noon on 2038-01-18 to noon the next day: the turn comes in pass 92.
# routerInfo (and so group 1) every pass; two-hour traffic periods, 1 MiB
# sent and 2 MiB received a pass; the reference host stops answering for the
# checks before passes 100 and 101.
s=$(new_scenario y2038)
sed -i 's/^wallclock = .*/wallclock = 2038-01-18 12:00:00/' "$s/sim.conf"
sed -i 's/"trafficMeter": "1440"/"trafficMeter": "120"/; s/"routerInfo": "1440"/"routerInfo": "1"/' \
  "$s/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
mkdir -p "$s/proc/net"
echo "erouter0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" >"$s/proc/net/dev"
cat >"$s/on-pass" <<'SH'
set -e
fixture=$SIM_FIXTURES/proc/net/dev
read -r _ rx _ _ _ _ _ _ _ tx _ <"$fixture"
echo "erouter0: $((rx + 2097152)) 10 0 0 0 0 0 0 $((tx + 1048576)) 10 0 0 0 0 0 0" >"$fixture"
host=www.vantor-router.example
case $PASS in
  100) sed -i "s/^127.0.0.1 $host\$/192.0.2.1 $host/" /etc/hosts ;;
  102) sed -i "s/^192.0.2.1 $host\$/127.0.0.1 $host/" /etc/hosts ;;
esac
SH
started=$SECONDS
run_scenario "$s" 144
echo "the day took $((SECONDS - started)) s ($(file -b "$DAEMON" | cut -d, -f1-2))"
expect_eq "the day ran to its end" "$(cat "$s.status")" 0
expect_eq "all passes" "$(grep '^passes=' "$s.out/summary.txt")" "passes=144"
expect_contains "the clock went past 2^31 - 1" "virtual_wall=21475" "$(cat "$s.out/summary.txt")"

# The run log, the documents and the disconnection stamps, against the
# calendar: every stamp is a real date of the day, in order, and past the turn.
python3 - "$s.out" <<'PY' >"$s.checks" 2>&1
import datetime as dt, json, re, sys
out = sys.argv[1]
start = dt.datetime(2038, 1, 18, 12, 0)
end = start + dt.timedelta(days=1, hours=3)  # passes take simulated time of their own (speed tests...)
turn = dt.datetime(2038, 1, 19, 3, 14, 7)
ok = True
def check(what, cond, detail=""):
    global ok
    print(("ok: " if cond else "FAIL: ") + what + ("" if cond else " " + detail))
    ok = ok and cond

stamps, bad, folds = [], [], []
for line in open(out + "/root/tmp/router-analytics/ra_run_log", errors="replace"):
    m = re.match(r"(\w+), (\d\d) (\w{3}) (\d{4}) (\d\d):(\d\d): ", line)
    if not m:
        continue
    t = dt.datetime.strptime(" ".join(m.group(2, 3, 4, 5, 6)), "%d %b %Y %H %M")
    if t.strftime("%A") != m.group(1):
        bad.append(line.strip())
    stamps.append(t)
    if "one day - tx traffic" in line:
        folds.append(t)
check("run log lines are stamped", len(stamps) > 1000, str(len(stamps)))
check("run log weekdays match their dates", not bad, str(bad[:3]))
check("run log stamps lie in the day", all(start <= t <= end for t in stamps), str(min(stamps)) + " " + str(max(stamps)))
check("run log stamps in order", stamps == sorted(stamps))
check("run log goes on past the turn", sum(t > turn for t in stamps) > 300, str(sum(t > turn for t in stamps)))
check("traffic periods logged before and after the turn", any(t < turn for t in folds) and any(t > turn for t in folds),
      str(folds))

docs = []
for line in open(out + "/received.txt"):
    topic, _, body = line.partition(" ")
    docs.append(json.loads(body))
times = [dt.datetime(*d["routerHardware"]["timeStamp"]["date"], *d["routerHardware"]["timeStamp"]["time"]) for d in docs]
check("a document a pass", len(docs) >= 144, str(len(docs)))
check("document time stamps lie in the day", all(start <= t <= end for t in times), str(min(times)) + " " + str(max(times)))
check("document time stamps in order", times == sorted(times))
check("documents after the turn", sum(t > turn for t in times) >= 50, str(sum(t > turn for t in times)))

epoch = dt.datetime(1970, 1, 1)
events = [(t, d["InternetDisconnEvent"]) for t, d in zip(times, docs) if "InternetDisconnEvent" in d]
failed = [(t, e) for t, e in events if e["disconnTimeStamp"] != 0]
check("two documents carry a disconnection", len(failed) == 2, str(failed))
for t, e in failed:
    stamp = epoch + dt.timedelta(seconds=e["disconnTimeStamp"])
    check("disconnection stamp %d is past the turn and just before its document" % e["disconnTimeStamp"],
          e["disconnTimeStamp"] > 2**31 and dt.timedelta(0) <= t - stamp < dt.timedelta(minutes=2), str(t))
    check("counted as one failed check", e["internetDisconnDuration"] == 10, str(e))

meters = [(t, d["trafficMeter"]) for t, d in zip(times, docs) if "trafficMeter" in d]
check("a traffic total every two hours", len(meters) == 11, str(len(meters)))
check("every total is 12 MB up and 24 MB down", all(m == {"Uplink": 12, "Downlink": 24} for _, m in meters), str(meters))
check("totals before and after the turn", any(t < turn for t, _ in meters) and any(t > turn for t, _ in meters))
sys.exit(0 if ok else 1)
PY
status=$?
cat "$s.checks"
grep -q '^FAIL' "$s.checks" && FAILURES=$((FAILURES + $(grep -c '^FAIL' "$s.checks")))
[ $status -eq 0 ] || grep -q '^FAIL' "$s.checks" || fail "the checks could not run"

log=$(runlog "$s")
expect_count "one traffic line a period" "one day - tx traffic 12.00 MB, rx traffic 24.00 MB" 11 "$log"
dir=$s.out/root/tmp/media/nand/router-analytics
expect_eq "hour file after the last fold" "$(cat "$dir/traffic_hour.txt" 2>/dev/null | tr '\n' ' ')" "1-6291456,12582912 "
expect_eq "minute file of the hour under way" "$(cat "$dir/traffic_min.txt" 2>/dev/null | tr '\n' ' ')" \
  "1-1048576,2097152 2-1048576,2097152 3-1048576,2097152 4-1048576,2097152 5-1048576,2097152 "
expect_lacks "no stamp before the run" " 1901 " "$log"
finish
