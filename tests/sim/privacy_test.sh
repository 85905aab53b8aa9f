#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pseudonyms: with a per-router key no client MAC address or host name of the
# small home reaches the broker, the documents still hold to their schemas and
# a client keeps its pseudonym from pass to pass; without one the documents
# carry them as before; a key file others can read stops the start.
#   usage: privacy_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"
command -v python3 >/dev/null || { echo "skipped: needs python3"; exit 77; }

KEY=/etc/telvar/pseudonym.key

# The client lists every pass; a key file of root, mode MODE, in the router.
prepare() {
  sed -i 's/"connectedDeviceDetails": "60"/"connectedDeviceDetails": "10"/; s/"wifiAnalytics": "360"/"wifiAnalytics": "10"/' \
    "$1/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
  mkdir -p "$1/files/etc/telvar"
  printf 'per-router secret of this test\n' >"$1/files$KEY"
  chmod "$2" "$1/files$KEY"
}

# What the scenario knows of its clients: addresses (host table, Wi-Fi
# associations, the driver's station list) and names (host table, device
# identification).
D=$SRC/sim/scenarios/default
mapfile -t MACS < <( { awk '$1 ~ /(PhysAddress|AssociatedDevice\.[0-9]+\.MACAddress)$/ {print $3}' "$D/datamodel.dm"
                       awk '!/^#/ && NF > 1 {print $2}' "$D/files/etc/sim/wl/stations"; } |
                     tr 'A-F' 'a-f' | grep -E '^([0-9a-f]{2}:){5}[0-9a-f]{2}$' | sort -u)
mapfile -t NAMES < <( { awk '$1 ~ /\.HostName$/ && NF == 3 {print $3}' "$D/datamodel.dm"
                        sed -n 's/^[0-9a-fA-F:]* name //p' "$D/files/etc/sim/devid.txt"; } | sort -u)
[ "${#MACS[@]}" -ge 8 ] && [ "${#NAMES[@]}" -ge 5 ] || { echo "FAIL: the scenario's clients were not found"; exit 1; }

# leaks FILE: every client address (any case, with or without colons) and
# host name (as a JSON string) found in FILE.
leaks() {
  local m n
  for m in "${MACS[@]}"; do
    grep -q -i -F -e "$m" -e "${m//:/}" "$1" && echo "$m"
  done
  for n in "${NAMES[@]}"; do
    grep -q -F "\"$n\"" "$1" && echo "$n"
  done
}

# --- without a key: the documents carry the clients (the check can see them).
s=$(new_scenario plain)
prepare "$s" 600
run_scenario "$s" 2
expect_eq "plain: all passes ran" "$(cat "$s.status")" 0
found=$(leaks "$s.out/received.txt" | wc -l)
if [ "$found" -ge 6 ]; then pass "plain: $found client addresses and names in the documents"
else fail "plain: only $found client addresses and names in the documents"; fi

# --- with a key: none of them, yet as many clients and stations.
s=$(new_scenario private)
prepare "$s" 600
run_scenario "$s" 3 -- -c /tmp/media/nand/router-analytics --pseudonymize-key "$KEY"
expect_eq "private: all passes ran" "$(cat "$s.status")" 0
expect_eq "private: no client address or name reaches the broker" "$(leaks "$s.out/received.txt" | tr '\n' ' ')" ""
summary=$(python3 - "$s.out/received.txt" <<'PY'
import json, re, sys
details, stations = [], []
for line in open(sys.argv[1], encoding="utf-8"):
    doc = json.loads(line.partition(" ")[2])
    if "connectedDeviceDetails" in doc:
        details.append(sorted((d["macAddress"], d["deviceName"]) for d in doc["connectedDeviceDetails"]["connDevices"]))
    for st in doc.get("wifiAnalytics", {}).get("wifiAssociatedStationInfo", []):
        stations.append(st["stationMacAddress"])
local = lambda m: int(m[:2], 16) & 3 == 2
print("details", len(details), len(details[0]) if details else 0)
print("stable", all(d == details[0] for d in details))
print("macs", all(re.fullmatch(r"([0-9a-f]{2}:){5}[0-9a-f]{2}", m) and local(m) for d in details for m, _ in d))
print("names", all(n == "" or re.fullmatch(r"h-[0-9a-f]{16}", n) for d in details for _, n in d))
print("stations", len(stations), all(re.fullmatch(r"([0-9A-F]{2}:){5}[0-9A-F]{2}", m) and local(m) for m in stations))
# A client seen by both lists has one pseudonym in both.
print("shared", len({m.lower() for m in stations} & {m for d in details for m, _ in d}))
PY
)
expect_contains "private: a client list every pass, five clients" "details 3 5" "$summary"
expect_contains "private: each client keeps its pseudonym" "stable True" "$summary"
expect_contains "private: addresses stay unicast MACs, lower case" "macs True" "$summary"
expect_contains "private: names become h- and hex" "names True" "$summary"
expect_contains "private: stations keep their upper case" "True" "$(grep '^stations' <<<"$summary")"
expect_lacks "private: stations listed" "stations 0 " "$summary"
expect_lacks "private: one pseudonym for a client in both lists" "shared 0" "$summary"

# --- a key file others can read: a clear message, and no start.
s=$(new_scenario readable)
prepare "$s" 644
run_scenario "$s" 1 -- -c /tmp/media/nand/router-analytics --pseudonymize-key "$KEY"
expect_contains "readable: the daemon says why" "Pseudonymization key $KEY refused: readable by others" "$(console "$s")"
expect_eq "readable: nothing published" "$(cat "$s.out/received.txt" 2>/dev/null | wc -l)" 0
finish
