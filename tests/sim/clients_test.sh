#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The router's clients in the simulated router: the attached-device table and
# the VPN clients of the sampler, and the connectedDevice and
# connectedDeviceDetails documents, in a small home (the default scenario), a
# router without clients and one with more clients than the documents hold.
#   usage: clients_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"
command -v python3 >/dev/null || { echo "skipped: needs python3"; exit 77; }

# Both documents every pass.
every_pass() {
  sed -i 's/"connectedDevice": "60"/"connectedDevice": "10"/; s/"connectedDeviceDetails": "60"/"connectedDeviceDetails": "10"/' \
    "$1/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
}

# category DIR KEY: one line per received document with KEY, its value as
# compact JSON ("-" for a document without it, among those of group 1).
category() {
  python3 - "$1.out/received.txt" "$2" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    doc = json.loads(line.partition(" ")[2])
    if doc["routerHardware"]["eventType"] != 1:
        continue
    v = doc.get(sys.argv[2])
    print("-" if v is None else json.dumps(v, separators=(",", ":"), ensure_ascii=False))
PY
}

# --- a small home: three wired hosts (one the bridged VPN client), three on
# Wi-Fi (two 2.4 GHz, one 5 GHz), a bridged and a routed VPN client. Pass 2
# loses the routed client, pass 3 brings a 5 GHz tablet.
s=$(new_scenario home)
every_pass "$s"
cat >"$s/on-pass" <<'SH'
case $PASS in
  2) sed -i '/^10\.8\.0\.6,/d' /tmp/openvpn/openvpn-status_tun.log ;;
  3) dmquery set Device.Hosts.Host.6.Active true >/dev/null ;;
esac
SH
run_scenario "$s" 3
expect_eq "home: all passes ran" "$(cat "$s.status")" 0
mapfile -t counts < <(category "$s" connectedDevice)
expect_eq "home: first report, full" "${counts[0]-}" \
  '[{"typeConnection":"wired","countTotal":1},{"typeConnection":"wireless","countTotal":3,"wirelessType":[{"wifiBand":"2.4G","countDeviceTotal":2},{"wifiBand":"5G","countDeviceTotal":1}]},{"typeConnection":"VPN","countTotal":2}]'
expect_eq "home: a VPN change alone" "${counts[1]-}" '[{"typeConnection":"VPN","countTotal":1}]'
expect_eq "home: a 5 GHz client joins" "${counts[2]-}" \
  '[{"typeConnection":"wireless","countTotal":4,"wirelessType":[{"wifiBand":"5G","countDeviceTotal":2}]}]'
mapfile -t details < <(category "$s" connectedDeviceDetails)
expect_contains "home: five clients, the bridged one left out" '{"numberOfDevices":5,' "${details[0]-}"
expect_lacks "home: no entry of the bridged client" '00:ff:6a:10:20:01' "${details[0]-}"
expect_contains "home: identified laptop" '"deviceName":"Alice'"'"'s Laptop","macAddress":"3c:22:fb:10:20:30","ipAddress":"192.168.0.10","allowOrBlock":"allow","deviceModel":"MacBook Air","deviceType":"Laptop","deviceTypeID":"4"' "${details[0]-}"
expect_contains "home: blocked watch on a weak link" '{"connType":"2.4G","linkspeed":"24000","signalStrength":"60","deviceName":"kids-watch","macAddress":"d0:c5:f3:77:88:99","ipAddress":"192.168.0.14","allowOrBlock":"block"' "${details[0]-}"
expect_contains "home: wired printer" '{"connType":"wired","linkspeed":"","signalStrength":"","deviceName":"printer"' "${details[0]-}"
expect_contains "home: the tablet joins the list" '"deviceName":"old-tablet"' "${details[2]-}"
log=$(runlog "$s")
expect_contains "home: attached-device table, one whole line" \
  ": AttachedDevicesTable pBuf=|192.168.0.10|3c:22:fb:10:20:30||2.4G Wireless|192.168.0.11|b8:27:eb:40:50:60||Wired|192.168.0.12|a4:83:e7:11:22:33||5G Wireless|192.168.0.14|d0:c5:f3:77:88:99||2.4G Wireless|192.168.0.20|00:1b:a9:aa:bb:cc||Wired|192.168.0.200|00:ff:6a:10:20:01||Wired"$'\n' "$log"
expect_count "home: the tap client each pass" "[telvar] vpn tap real_ip=CB007114, mac=00:FF:6A:10:20:01" 3 "$log"
expect_count "home: the tun client in pass 1" "tun real_ip=198.51.100.7" 1 "$log"
expect_contains "home: sampler counts on the console" "dev_info->attached_2g : 2, dev_info->attached_5g : 1" "$(console "$s")"
requests=$(cat "$s.out/root/tmp/openvpn/openvpnd_tap.usr2" 2>/dev/null || echo 0)
if [ "$requests" -ge 1 ]; then pass "home: the bridged server was asked for its status"; else fail "home: no status request reached the bridged server"; fi

# --- a router without clients: zero counts, an empty list.
s=$WORK/empty
"$SRC/sim/client-scenario" "$s" 0
every_pass "$s"
run_scenario "$s" 1
expect_eq "empty: counts" "$(category "$s" connectedDevice)" \
  '[{"typeConnection":"wired","countTotal":0},{"typeConnection":"wireless","countTotal":0,"wirelessType":[{"wifiBand":"2.4G","countDeviceTotal":0},{"wifiBand":"5G","countDeviceTotal":0}]}]'
expect_eq "empty: no clients" "$(category "$s" connectedDeviceDetails)" '{"numberOfDevices":0,"connDevices":[]}'
expect_contains "empty: an empty table" ": AttachedDevicesTable pBuf="$'\n' "$(runlog "$s")"

# --- more clients than the documents hold: 20 bridged hosts, then 300 of the
# home; one listing takes the first 256 instances, the client rows 128.
s=$WORK/large
"$SRC/sim/client-scenario" "$s" 300 20 20
run_scenario "$s" 2
expect_eq "large: all passes ran" "$(cat "$s.status")" 0
details=$(category "$s" connectedDeviceDetails | head -1)
# 256 listed: 20 bridged VPN hosts and 23 inactive ones left out.
expect_contains "large: the listed active clients" '{"numberOfDevices":213,' "$details"
expect_contains "large: the last listed host" '"macAddress":"02:10:00:00:00:ec"' "$details"
expect_lacks "large: nothing past the listing" '"macAddress":"02:10:00:00:00:ed"' "$details"
log=$(runlog "$s")
expect_count "large: VPN rows refused, one line a pass" "connectedDeviceDetails holds 128 rows: 40 VPN client rows not added" 2 "$log"
table=$(grep -m1 ': AttachedDevicesTable pBuf=' <<<"$log")
expect_eq "large: every listed active host in the table line" "$(grep -o '|' <<<"$table" | wc -l)" $(( 233 * 4 ))
finish
