#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The outbox with the broker away for hours: what the retry rules let go of is
# kept on flash, stays under its limit, survives a restart of the daemon and
# arrives once, in order, a few documents per pass, when the broker is back.
#   usage: outbox_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"

BOX=/nvram/telvar-outbox
LIMIT_KB=12

# routerInfo and wifiAnalytics every 10 minutes: new group-1 and group-3
# documents in every 10-minute pass.
short_policy() { set_policy "$1" 'p["routerInfo"] = p["wifiAnalytics"] = "10"'; }

# The outbox's bytes before each pass, for the limit check.
watch_box() {
  cat >>"$1/on-pass" <<SH
du -b --apparent-size -s $BOX 2>/dev/null | cut -f1 >>/tmp/outbox-sizes || true
cat $BOX/doc-* 2>/dev/null | wc -c >>/tmp/outbox-docs || true
SH
}

# figures RUN: kept, dropped, resent per pass and the largest outbox seen.
figures() {
  local log; log=$(runlog "$1")
  echo "kept=$(count_of "outbox: kept document" "$log") dropped=$(count_of "outbox: dropped document" "$log")" \
    "resent per pass=[$(awk '/===Start to create device json===/ {if (n) printf "%d ", r; r=0; n=1} /outbox: resent/ {r++} END {printf "%d", r}' <<<"$log")]" \
    "max document bytes=$(sort -n "$1.out/root/tmp/outbox-docs" 2>/dev/null | tail -1)"
}

# check_delivery RUN KEPT-LOG: every kept, undropped document arrived exactly
# once and the re-sent ones in ascending order; prints the problems.
check_delivery() {
  python3 - "$1.out/received.txt" "$2" 2>&1 <<'PY' || echo "check failed"
import json, re, sys
received, log = sys.argv[1], open(sys.argv[2]).read()
kept = [int(n) for n in re.findall(r"outbox: kept document (\d+)", log)]
dropped = {int(n) for n in re.findall(r"outbox: dropped document (\d+)", log)}
resent = [int(n) for n in re.findall(r"outbox: resent document (\d+)", log)]
seen = {}
for line in open(received):
    doc = json.loads(line.split(" ", 1)[1])
    d = doc["routerHardware"].get("delivery")
    if d is None:
        print("a document without delivery"); continue
    seen[d["seq"]] = seen.get(d["seq"], 0) + 1
want = [s for s in kept if s not in dropped]
for s in want:
    if seen.get(s, 0) != 1:
        print(f"kept document {s} arrived {seen.get(s, 0)} times")
for s in dropped:
    if s in seen:
        print(f"dropped document {s} arrived")
if resent != sorted(resent):
    print(f"resent out of order: {resent}")
if sorted(resent) != sorted(want):
    print(f"resent {resent}, kept and not dropped {want}")
if not want:
    print("nothing was kept")
PY
}

# 1. Offline from pass 2 to pass 27, back from pass 28 (about six hours
# away): the kept documents come out oldest first, at most four a pass.
s=$(new_scenario away-and-back)
short_policy "$s"
cat >"$s/on-pass" <<'SH'
case $PASS in
  2) kill "$(cat /run/sim/broker.pid)" 2>/dev/null || true ;;
  28) log=/run/sim/out/logs/mosquitto.log
      before=$(grep -c "as sim-subscriber" "$log")
      env -u LD_PRELOAD mosquitto -c /run/sim/mosquitto.conf >>"$log" 2>&1 &
      echo $! >/run/sim/broker.pid
      # The pass may resend at once: the subscriber that records what
      # arrives must be back first (it retries once a second, in real time).
      for _ in $(seq 100); do
        [ "$(grep -c "as sim-subscriber" "$log")" -gt "$before" ] && break
        env -u LD_PRELOAD sleep 0.1
      done ;;
esac
SH
watch_box "$s"
run_scenario "$s" 40 -- --outbox $BOX --outbox-max-kb $LIMIT_KB
log=$(runlog "$s")
runlog "$s" >"$s.runlog"
echo "figures of the offline run: $(figures "$s")"
expect_eq "the run ends normally" "$(cat "$s.status")" 0
expect_contains "documents were kept while offline" "outbox: kept document" "$log"
expect_contains "and some dropped for room" "outbox: dropped document" "$log"
expect_eq "every kept document arrived once, in order" "$(check_delivery "$s" "$s.runlog")" ""
most=$(awk '/===Start to create device json===/ {if (r > m) m = r; r = 0} /outbox: resent/ {r++} END {if (r > m) m = r; print m + 0}' <<<"$log")
expect_eq "at most four re-sent in a pass" "$((most <= 4 && most > 0))" 1
expect_eq "nothing re-sent while away" "$(awk '/outbox: resent/ {print NR; exit}' <<<"$log" | wc -l)" 1
biggest=$(sort -n "$s.out/root/tmp/outbox-docs" | tail -1)
expect_eq "the outbox never passes its limit ($biggest bytes)" "$((biggest <= LIMIT_KB * 1024))" 1
expect_eq "the outbox is empty at the end" "$(ls "$s.out/root$BOX" | grep -c '^doc-')" 0
expect_eq "kept documents are private" "$(stat -c %a "$s.out/root$BOX")" 700

# 2. The daemon stops while documents are kept (the run ends with the broker
# away) and a new one starts on the same outbox with the broker there: it
# sends what the first one kept, and numbers on after the first one's.
s1=$(new_scenario before-restart)
short_policy "$s1"
sed -i 's/^broker = 1/broker = 0/' "$s1/sim.conf"
watch_box "$s1"
run_scenario "$s1" 26 -- --outbox $BOX
runlog "$s1" >"$s1.runlog"
expect_eq "the first run ends normally" "$(cat "$s1.status")" 0
kept=$(ls "$s1.out/root$BOX" | grep -c '^doc-')
echo "figures before the restart: $(figures "$s1") left in the outbox=$kept"
expect_eq "documents are left in the outbox at the stop" "$((kept > 0))" 1
s2=$(new_scenario after-restart)
short_policy "$s2"
mkdir -p "$s2/files/nvram"
cp -a "$s1.out/root$BOX" "$s2/files/nvram/"
# A file someone else left there and one torn by a power cut are dropped, not sent.
echo 'not ours' >"$s2/files$BOX/notes.txt"
first=$(ls "$s2/files$BOX" | grep '^doc-' | head -1)
head -c 40 "$s2/files$BOX/$first" >"$s2/files$BOX/doc-00000000000000099999-6-1.json"
run_scenario "$s2" 4 -- --outbox $BOX
log2=$(runlog "$s2")
{ cat "$s1.runlog"; echo "$log2"; } >"$s2.runlog"
expect_eq "the run ends normally" "$(cat "$s2.status")" 0
expect_eq "what the first daemon kept arrived once, in order" "$(check_delivery "$s2" "$s2.runlog")" ""
per_pass=$(awk '/===Start to create device json===/ {if (n) printf "%d ", r; r=0; n=1} /outbox: resent/ {r++} END {printf "%d", r}' <<<"$log2")
echo "re-sent per pass after the restart: $per_pass; $(figures "$s2")"
# Four a pass (every pass publishes here) until the backlog is gone.
want="" left=$kept
for _ in 1 2 3 4; do n=$((left > 4 ? 4 : left)); want+="$n "; left=$((left - n)); done
expect_eq "the $kept kept documents go four a pass" "$per_pass" "${want% }"
expect_contains "a foreign file is removed" "outbox: removed foreign file notes.txt" "$log2"
expect_contains "a torn file is removed" "outbox: removed torn file doc-00000000000000099999-6-1.json" "$log2"
expect_lacks "the torn file never went out" '"seq":99999' "$(cat "$s2.out/received.txt")"
last_before=$(grep -o 'outbox: kept document [0-9]*' "$s1.runlog" | awk '{print $4}' | sort -n | tail -1)
first_after=$(cut -d' ' -f2- "$s2.out/received.txt" | python3 -c '
import json, sys
kept = set(map(int, sys.argv[1:]))
seqs = [json.loads(l)["routerHardware"]["delivery"]["seq"] for l in sys.stdin]
print(min([s for s in seqs if s not in kept] or [0]))' $(grep -o 'outbox: kept document [0-9]*' "$s1.runlog" | awk '{print $4}'))
expect_eq "numbers go on after a restart ($last_before, then $first_after)" "$((first_after > last_before))" 1
finish
