#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# routerInfo in the simulated router: a day with the cloud agent and the
# Circle agent present (routerInfo every six hours), a router without either,
# and answers of the agents' tools that try to reach a shell.
#   usage: router_info_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"

# py FILE PROGRAM: runs a python program over the subscriber's record, one
# document a line, given as the list docs.
py() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import json, sys
docs = [json.loads(l.split(" ", 1)[1]) for l in open(sys.argv[1]) if l.strip()]
exec(sys.argv[2])
PY
}

# ---------------------------------------------------------------------------
# A day of the full router with routerInfo every 360 minutes.
s=$(new_scenario day)
# The client documents on the same interval, so that they share its documents.
sed -i 's/"routerInfo": "1440"/"routerInfo": "360"/; s/"connectedDevice\(Details\)\{0,1\}": "60"/"connectedDevice\1": "360"/' \
  "$s/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
run_scenario "$s" 144
rec=$s.out/received.txt
expect_eq "the day ran" "$(cat "$s.status")" 0
expect_eq "routerInfo published at pass 1 and then once per interval" "$(grep -c '"routerInfo"' "$rec")" 4
expect_eq "group 1 carries nothing else on this router" "$(grep -c '"eventType":1,' "$rec")" 4
expect_eq "InternetDisconnEvent goes with every routerInfo" \
  "$(grep '"routerInfo"' "$rec" | grep -c '"InternetDisconnEvent"')" 4
# Seconds between the routerInfo documents, from their upTime: just over the
# interval, never a pass (600 s) more.
gaps=$(py "$rec" '
import re
ups = []
for d in docs:
    if "routerInfo" in d:
        days, h, m, s = map(int, re.match(r"\s*(\d+) days (\d+):(\d+):(\d+)", d["routerInfo"]["upTime"]).groups())
        ups.append(((days * 24 + h) * 60 + m) * 60 + s)
print(" ".join("ok" if 21600 < b - a <= 22200 else str(b - a) for a, b in zip(ups, ups[1:])))')
expect_eq "each routerInfo just over six hours after the one before" "$gaps" "ok ok ok"
keys=$(py "$rec" 'print(",".join(next(d for d in docs if "routerInfo" in d)["routerInfo"]))')
expect_eq "keys in order" "$keys" "ipAddress,cableModemMacAddr,cableModemMacOui,wanIpCountry,wanIpTimeZone,\
wanIpZoneOffset,wanIpRegion,wanIpCity,wanIpZip,wanIpExternal,wanIpIsp,skyrelayRegistered,skyrelayIdAcquired,\
skyrelayClaimed,skyrelayClaimCodeAcquired,skyrelayAgentVersion,skyrelayConnected,firmware,zadLibrary,cmModule,\
installByGuiApp,installFwUpgradeLatest,wifiRegion,language,countryCode,regionCode,ntpResult,ntpFailReason,\
ntpPortNumber,upTime,memoryInfo,internetConnInfo,trafficMeter,internetBandwidth,lanPort,cpuAveUtilizations,\
circleV2AgentIsStart,circleV2AgentIsOnline,circleV2AgentIsProvisioned,circleV2ActivationStatus,\
circleV2EnableStatus,circleV2CSHLastTimestamp,circleV2CSHErrorID,circleV2CSHErrorMessage,circleV2CtlStatusLog"
first=$(grep -m1 -o '"routerInfo":{.*},"InternetDisconnEvent"' "$rec")
expect_contains "addresses" '"ipAddress":{"ipWAN":"10.0.0.2","ipLAN":"192.168.0.1"}' "$first"
expect_contains "cable modem" '"cableModemMacAddr":"001a2b10000f","cableModemMacOui":"001a2b"' "$first"
expect_contains "the cloud agent" '"skyrelayRegistered":true,"skyrelayIdAcquired":true,"skyrelayClaimed":true,"skyrelayClaimCodeAcquired":true,"skyrelayAgentVersion":"3.2.1","skyrelayConnected":1' "$first"
expect_contains "versions" '"zadLibrary":{"zadAgentVersion":"V1.5.0.16","zadPolicyVersion":"2026.12-sim"},"cmModule":{"cmFWVersion":"CM_7.2.1_20261015"},"installByGuiApp":"APP","installFwUpgradeLatest":true' "$first"
expect_contains "the speed test" '"internetBandwidth":{"downloadSpeed":98.76,"uploadSpeed":5.50,"averagePing":12,' "$first"
expect_contains "the Circle agent" '"circleV2AgentIsStart":"yes","circleV2AgentIsOnline":"yes","circleV2AgentIsProvisioned":"yes","circleV2ActivationStatus":"activated","circleV2EnableStatus":"enabled","circleV2CSHLastTimestamp":1772437200,"circleV2CSHErrorID":0,"circleV2CSHErrorMessage":"","circleV2CtlStatusLog":"Circle Running: true\nCircle Version: 2.4.1\n' "$first"
expect_count "memory accumulators reported and reset with each routerInfo" "[telvar] memory_average_used=" 4 "$(console "$s")"
expect_eq "memory over the first six hours: 36 samples" \
  "$(grep -o 'memory_average_used=[0-9]*, memory_total_used=[0-9]*, count=[0-9]*' "$s.out/console.txt" | sed -n 2p | sed 's/.*count=//')" 36
expect_eq "the query files are gone or left as the agents leave them" \
  "$(cd "$s.out/root/tmp" && ls tmp_ravx_file circlectl_info.txt relagent.txt 2>/dev/null | tr '\n' ' ')" "relagent.txt "

# ---------------------------------------------------------------------------
# No cloud agent, no Circle agent, no configuration database.
s=$(new_scenario bare)
sed -i '/^install\./d' "$s/sim.conf"
sed -i '/^relagent/d' "$s/files/etc/sim/ravx.txt"
run_scenario "$s" 2
rec=$s.out/received.txt
info=$(grep -m1 -o '"routerInfo":{.*},"InternetDisconnEvent"' "$rec")
expect_contains "agent keys fall back" '"skyrelayRegistered":false,"skyrelayIdAcquired":false,"skyrelayClaimed":false,"skyrelayClaimCodeAcquired":false,"skyrelayAgentVersion":"","skyrelayConnected":0' "$info"
expect_lacks "no Circle keys" "circleV2" "$info"
expect_lacks "the database is not asked" "vantorRavxConfig_get(1018)" "$(console "$s")"
expect_eq "routerInfo once in two passes" "$(grep -c '"routerInfo"' "$rec")" 1

# ---------------------------------------------------------------------------
# Answers that look like shell syntax stay text: no command runs from them
# and the documents stay valid.
s=$(new_scenario hostile)
{
  echo 'relagentcfg[0].rel_agent_id=$(touch /tmp/pwned1)'
  echo 'relagentcfg[0].rel_agent_claim_code=`touch /tmp/pwned2`;x'
  echo 'circleDebug.errorMessage="quoted" \ back; $(touch /tmp/pwned3)'
} >"$s/files/etc/sim/ravx.txt.new"
grep -v '^relagentcfg\[0\]\.rel_agent_id=\|^relagentcfg\[0\]\.rel_agent_claim_code=\|^circleDebug\.errorMessage=' \
  "$s/files/etc/sim/ravx.txt" >>"$s/files/etc/sim/ravx.txt.new"
mv "$s/files/etc/sim/ravx.txt.new" "$s/files/etc/sim/ravx.txt"
printf 'relagent ;touch${IFS}/tmp/pwned4 x\n' >"$s/files/etc/sim/relagent.version"
# 23 bytes, then two-byte characters: the 2048-byte status log would end in
# half of one.
{ printf 'Circle Running: "true"\n'; for i in $(seq 1500); do printf '\303\251'; done; echo; } \
  >"$s/files/etc/sim/circlectl.status"
run_scenario "$s" 1
info=$(grep -m1 -o '"routerInfo":{.*},"InternetDisconnEvent"' "$s.out/received.txt")
expect_eq "no command ran from the answers" "$(ls "$s.out/root/tmp" | grep -c pwned)" 0
expect_contains "answers are words of text" '"skyrelayIdAcquired":true' "$info"
expect_contains "the agent version as its tool printed it" '"skyrelayAgentVersion":";touch${IFS}/tmp/pwned4"' "$info"
expect_contains "the error message escaped" '"circleV2CSHErrorMessage":"\"quoted\" \\ back; $(touch /tmp/pwned3)"' "$info"
expect_contains "a label with more than the word is no answer" '"circleV2AgentIsStart":"no"' "$info"
expect_eq "the status log ends on a whole character" \
  "$(py "$s.out/received.txt" 'print(len(next(d for d in docs if "routerInfo" in d)["routerInfo"]["circleV2CtlStatusLog"].encode()))')" 2047
expect_eq "every document is UTF-8" \
  "$(/usr/bin/python3 -c 'import sys; open(sys.argv[1], encoding="utf-8").read(); print("yes")' "$s.out/received.txt" 2>&1)" yes
finish
