#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Wi-Fi in the simulated router: the home with stations on both bands and
# guests that join, leave and move, a channel change, hostile answers of the
# driver's tool and the data model; a radio switched off; a crowded building
# with more stations than the table holds. routerConfig and wifiAnalytics go
# out every pass.
#   usage: wifi_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"

# variant NAME: a copy of one of the scenarios built on the default one.
variant() {
  cp -a "$SRC/sim/scenarios/$1" "$WORK/$1"
  echo "$WORK/$1"
}
every_pass() {
  local policy=files/tmp/media/nand/router-analytics/ZAD_Policy.json
  if [ ! -f "$1/$policy" ]; then
    mkdir -p "$(dirname "$1/$policy")"
    cp "$SRC/sim/scenarios/default/$policy" "$1/$policy"
  fi
  sed -i 's/"routerConfig": "1440"/"routerConfig": "5"/; s/"wifiAnalytics": "360"/"wifiAnalytics": "5"/' \
    "$1/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
}
# py FILE PROGRAM: runs a python program over the subscriber's record with
# the documents of a category in docs (a list of (pass, object)).
py() {
  PYTHONIOENCODING=utf-8 /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import json, sys
docs = []
for line in open(sys.argv[1], encoding="utf-8"):
    if not line.strip():
        continue
    d = json.loads(line.split(" ", 1)[1])
    if sys.argv[2] in d:
        docs.append(d[sys.argv[2]])
exec(sys.argv[3])
PY
}

# ---------------------------------------------------------------------------
# The home over twelve passes.
s=$(new_scenario home)
every_pass "$s"
cat >>"$s/setup" <<'EOF'
dmquery set Device.WiFi.SSID.3.SSID "$(printf 'Guest "Lounge"\t\303\251')"
EOF
cat >>"$s/on-pass" <<'EOF'
case $PASS in
  3) echo 'wl0 $(touch${IFS}/tmp/pwned1) n -50 1 1 1 1 1 1 1' >>"$stations"
     printf 'SSID: "caf\351 \\"x\\"\001\302"\nMode: Managed\tRSSI: -70 dBm\tSNR: 20 dB\tnoise: -90 dBm\tChannel: 3\nBSSID: 10:20:30:40:50:6f\n\tChanspec: 2.4GHz channel 3 20MHz (0x1003)\n' \
       >>/etc/sim/wl/scanresults.wl0 ;;
  6) sed -i 's/^primary=44$/primary=36/; s/^channel=42$/channel=38/' /etc/sim/wl/radio.wl1 ;;
  9) dmquery set Device.WiFi.Radio.1.Name 'wl0;touch /tmp/pwned2' >/dev/null ;;
esac
EOF
run_scenario "$s" 12
rec=$s.out/received.txt
expect_eq "the home ran" "$(cat "$s.status")" 0
expect_eq "wifiAnalytics every pass (the stations' traffic changes), routerConfig twice" \
  "$(py "$rec" routerConfig 'print(len(docs))') $(py "$rec" wifiAnalytics 'print(len(docs))')" "2 12"

stations=$(py "$rec" wifiAnalytics '
for n, d in enumerate(docs, 1):
    print(n, " ".join("%s/%s/%d" % (e["stationwifiBand"].replace(" ", "-"), e["stationMacAddress"], len(e))
                     for e in d.get("wifiAssociatedStationInfo", [])))')
first=$(sed -n 1p <<<"$stations")
expect_eq "the first document: every station of the four networks with every value" "$first" \
  "1 2.4G-main/3C:22:FB:10:20:30/14 2.4G-main/B8:27:EB:40:50:61/14 2.4G-guest/DA:A1:19:00:11:22/14 5G-main/F0:18:98:AA:BB:01/14 5G-main/60:AB:67:CC:DD:02/14 5G-guest/DA:A1:19:00:33:44/14"
expect_contains "then known stations with their traffic only" "2 2.4G-main/3C:22:FB:10:20:30/6 " "$stations"
expect_contains "a phone joins the 5 GHz guest network" "5G-guest/DA:A1:19:00:55:66/14" "$(sed -n 4p <<<"$stations")"
expect_lacks "the media box left" "B8:27:EB:40:50:61" "$(sed -n '7,$p' <<<"$stations")"
expect_contains "a guest that moved band is a new station there" "5G-guest/DA:A1:19:00:11:22/14" \
  "$(sed -n 10p <<<"$stations")"
expect_lacks "and is gone from the 2.4 GHz guest network" "2.4G-guest" "$(sed -n '10,$p' <<<"$stations")"
expect_eq "no command ran from the tool's or the data model's answers" \
  "$(ls "$s.out/root/tmp" | grep -c pwned)" 0
log=$(runlog "$s")
expect_contains "a station that is no MAC address is skipped" \
  'station "$(touch${IFS}/tmp/pwned1)" of wl0 is no MAC address: skipped' "$log"
expect_contains "a radio name that is no interface name is not given to wl" \
  'radio name "wl0;touch /tmp/pwned2" is no interface name: not given to wl' "$log"

networks=$(py "$rec" routerConfig '
for n, d in enumerate(docs, 1):
    print(n, json.dumps(d.get("wifiNetwork"), separators=(",", ":")))')
expect_eq "the first routerConfig: the four networks" \
  "$(sed -n 1p <<<"$networks" | grep -o '"type"' | wc -l)" 4
expect_contains "the 5 GHz main network, at 11ax speed" \
  '{"type":"main","frequencyBand":"5G","radio":true,"broadcast":true,"channel":"44","mode":"Up to 2400 Mbps","securityType":"WPA2/WPA3-Personal"}' \
  "$(sed -n 1p <<<"$networks")"
expect_eq "then, after passes without changes, a new 5 GHz channel: both 5 GHz networks with their channel only" \
  "$(sed -n 2p <<<"$networks")" \
  '2 [{"type":"main","frequencyBand":"5G","channel":"36"},{"type":"guest","frequencyBand":"5G","channel":"36"}]'
devices=$(py "$rec" wifiAnalytics '
for n, d in enumerate(docs, 1):
    print(n, json.dumps(d.get("wifiDevice"), separators=(",", ":"), ensure_ascii=False))')
expect_eq "the 5 GHz channel text follows" "$(sed -n 6p <<<"$devices")" \
  '6 [{"deviceName":"5G","deviceChannel":"36(P) + 40 + 44 + 48"}]'
expect_eq "a radio without a usable name has no channel" "$(sed -n 9p <<<"$devices")" \
  '9 [{"deviceName":"2.4G","deviceChannel":"0"}]'
iface=$(py "$rec" wifiAnalytics 'print(docs[0]["wifiIface"][2]["userSetting"]["ssid"])')
expect_eq "an SSID with quotes, a tab and a non-ASCII letter" "$iface" $'Guest "Lounge"\t\xc3\xa9'
scan=$(py "$rec" wifiAnalytics 'print(ascii([e["SSID"] for e in docs[2]["wifiScanResults"]][-2:]))')
expect_eq "a scanned SSID with bytes that are no UTF-8 is still text" "$scan" \
  "['caf\\ufffd', 'Upstairs-5G']"
expect_eq "every document is UTF-8" \
  "$(/usr/bin/python3 -c 'import sys; open(sys.argv[1], encoding="utf-8").read(); print("yes")' "$rec" 2>&1)" yes
expect_eq "the station files are gone, the status stays" \
  "$(cd "$s.out/root/tmp" && ls AWS_* wl_status 2>/dev/null | tr '\n' ' ')" "wl_status "

# ---------------------------------------------------------------------------
# The 5 GHz radio switched off.
s=$(variant wifi-radio-off)
every_pass "$s"
run_scenario "$s" 2
rec=$s.out/received.txt
expect_eq "the radio-off router ran" "$(cat "$s.status")" 0
expect_eq "routerConfig: both 5 GHz networks off, channel 0" \
  "$(py "$rec" routerConfig 'print(" ".join("%s/%s/%s" % (e["frequencyBand"], e["radio"], e["channel"]) for e in docs[0]["wifiNetwork"]))')" \
  "2.4G/True/AUTO 2.4G/True/AUTO 5G/False/0 5G/False/0"
expect_eq "wifiAnalytics: the data model's channel, no 5 GHz statistics or stations" \
  "$(py "$rec" wifiAnalytics 'd = docs[0]; print(d["wifiDevice"][1]["deviceChannel"], [c["wifiBand"] for c in d["chanimStats"]], sorted({e["stationwifiBand"] for e in d["wifiAssociatedStationInfo"]}), [e["frequencyBand"] for e in d["wifiScanResults"]].count("5G"))')" \
  "44 ['2.4G'] ['2.4G guest', '2.4G main'] 0"

# ---------------------------------------------------------------------------
# A crowded building: 85 stations.
s=$(variant wifi-crowded)
every_pass "$s"
echo "env.WL_CALL_LOG = /tmp/wl-calls.txt" >>"$s/sim.conf"
echo 'echo "pass $PASS" >>/tmp/wl-calls.txt' >>"$s/on-pass"
run_scenario "$s" 2
rec=$s.out/received.txt
expect_eq "the crowded router ran" "$(cat "$s.status")" 0
expect_eq "the table keeps 64 stations, in the order of the networks" \
  "$(py "$rec" wifiAnalytics 'import collections; print(sorted(collections.Counter(e["stationwifiBand"] for e in docs[0]["wifiAssociatedStationInfo"]).items()))')" \
  "[('2.4G guest', 10), ('2.4G main', 40), ('5G main', 14)]"
expect_count "the stations left out are counted" "[telvar]station table full: 21 more stations not kept" 2 \
  "$(console "$s")"
# A pass: status of each radio, four association lists, two runs per station
# kept, channel statistics of each radio; wifiAnalytics: a scan, counters and
# scan results of each radio.
expect_eq "wl runs in the second pass" \
  "$(sed -n '/^pass 2$/,$p' "$s.out/root/tmp/wl-calls.txt" | sed 1d | awk '{print $3}' | sort | uniq -c | awk '{printf "%s:%s ", $2, $1}')" \
  "assoclist:4 chanim_stats:2 counters:2 rssi:64 scan:2 scanresults:2 sta_info:64 status:2 "
finish
