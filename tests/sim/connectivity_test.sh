#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The connectivity check against the router's own WAN interface: the
# scenario takes erouter0's link down for two passes and its address away for
# one, and each routerInfo's InternetDisconnEvent says what the pings found.
# Run with the build machine's daemon and with the router's (an armhf telvar
# under emulation): the scenario's scripts change the router's network with
# either.
#   usage: connectivity_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"
command -v python3 >/dev/null || { echo "skipped: needs python3"; exit 77; }

# routerInfo, and with it InternetDisconnEvent, every pass.
s=$(new_scenario connectivity)
sed -i 's/"routerInfo": "1440"/"routerInfo": "1"/' "$s/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
cat >"$s/on-pass" <<'SH'
set -e
saved=/run/sim/erouter0.addr
case $PASS in
  3) ip link set erouter0 down ;;
  5) ip link set erouter0 up ;;
  6) ip -o -4 addr show dev erouter0 | awk '{ print $4 }' >"$saved"
     ip -4 addr flush dev erouter0 ;;
  7) ip addr add "$(cat "$saved")" dev erouter0
     ip route replace default via "$(ip -o -4 route show dev erouter0 | awk 'NR == 1 { print $1 }' | sed 's|\.0/.*|.1|')" \
       dev erouter0 2>/dev/null || true ;;
esac
echo "pass $PASS: erouter0 $(ip -o link show erouter0 | grep -o 'state [A-Z]*') $(ip -o -4 addr show dev erouter0 | awk '{ print $4 }')"
SH
run_scenario "$s" 7
expect_eq "the run completed" "$(grep '^passes=' "$s.out/summary.txt")" "passes=7"
onpass=$(cat "$s.out/on-pass.log" 2>/dev/null)
expect_lacks "the scenario may change the router's interfaces" "not permitted" "$onpass"
expect_contains "the link went down" "pass 3: erouter0 state DOWN" "$onpass"

# One line per routerInfo: reason, internet and gateway durations.
events=$(python3 - "$s.out/received.txt" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    topic, _, doc = line.partition(" ")
    try:
        d = json.loads(doc)
    except ValueError:
        continue
    e = d.get("InternetDisconnEvent")
    if isinstance(e, dict) and "routerInfo" in d:
        print(e["InternetDisconnReason"], e["internetDisconnDuration"], e["gwDisconnDuration"],
              "stamped" if e["disconnTimeStamp"] > 0 else "unstamped")
PY
)
echo "$events"
expect_eq "a routerInfo each pass" "$(wc -l <<<"$events")" 7
at() { sed -n "${1}p" <<<"$events"; }
expect_eq "pass 2: connected" "$(at 2)" "NA 0 0 unstamped"
# The scenario's reference host answers on the router's loopback: only the
# gateway's ping goes out through erouter0.
expect_eq "pass 3: link down, the gateway does not answer" "$(at 3)" "ISP gateway no response 0 10 stamped"
expect_eq "pass 4: still down" "$(at 4)" "ISP gateway no response 0 10 stamped"
expect_eq "pass 5: link up again" "$(at 5)" "NA 0 0 unstamped"
expect_contains "pass 6: no address on erouter0" "EROUTER0 no IP" "$(at 6)"
expect_eq "pass 7: address back" "$(at 7)" "NA 0 0 unstamped"
finish
