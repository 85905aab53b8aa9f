#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cloud time and WAN location in the simulated router: before the daemon
# starts, a firmware program (sim's cloudsync) fetches both documents from the
# stand-in of the device-location service over HTTPS, with the router's curl
# and the service's names mapped to the router's loopback; the simulated
# clock and the time zone come from the service, and the daemon's sampler
# takes the WAN location and the clock-sync state from the two documents into
# routerInfo.
#   usage: cloud_sync_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"
for tool in python3 curl openssl setpriv; do
  command -v $tool >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
BUILD=$(readlink -f "$BUILD")

cloud_time=1784118896   # 2026-07-15 12:34:56 UTC
s=$(new_scenario cloud-sync)
# A router whose zone was never set: the exchange must set it.
sed -i '/^time_zone_state=/d; /^timeZoneIndex=/d' "$s/syscfg.txt"
cat >>"$s/hosts" <<'EOF'
cloud.vantor-router.example
cloud.qa.vantor-router.example
cloud.dev.vantor-router.example
EOF
# The default router's cloud agent, with its advisor and the hardware id.
setting() { sed -n "s/^relagentcfg\[0\]\.$1=//p" "$s/files/etc/sim/ravx.txt" | head -1; }
agent=$(setting rel_agent_id)
claim=$(setting rel_agent_claim_code)
[ -n "$agent" ] && [ -n "$claim" ] || { echo "FAIL: the default router has no cloud agent settings"; exit 1; }
cat >>"$s/files/etc/sim/ravx.txt" <<'EOF'
relagentcfg[0].rel_advisor_url=https://advisor.vantor.example/api
general.FSN=FSN-00421
EOF

# The service on the router's loopback for as long as the firmware program
# runs. The program may not set the clock for real: only the simulated clock
# can take it.
cat >"$s/setup" <<SH
set -e
mkdir -p /run/cloud-service
cd /run/cloud-service
# Made on the simulated clock (valid from its start), with every deployment's
# name: curl verifies the service, with this certificate as its only CA.
openssl req -x509 -nodes -days 400 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \\
  -keyout key.pem -out cert.pem -subj /CN=cloud.vantor-router.example \\
  -addext subjectAltName=DNS:cloud.vantor-router.example,DNS:cloud.qa.vantor-router.example,DNS:cloud.dev.vantor-router.example \\
  >/dev/null 2>&1
export CURL_CA_BUNDLE=/run/cloud-service/cert.pem
# Sleeps are simulated here: the service says it listens through a FIFO.
mkfifo ready
exec 3<>ready
python3 "$SRC/sim/cloud_service.py" --cert cert.pem --key key.pem --ready-file ready --log requests.log \\
  --agent "$agent" --claim "$claim" --timestamp $cloud_time --zone-offset -18000 \\
  --country US --time-zone America/New_York --region Ohio --city Testville --zip 43004 \\
  --ip 203.0.113.45 --isp "Example Net" >service.log 2>&1 &
service=\$!
read -r -t 20 -u 3 port
status=0
setpriv --bounding-set -sys_time "$BUILD/sim/cloudsync" time || status=1
setpriv --bounding-set -sys_time "$BUILD/sim/cloudsync" zone || status=1
kill \$service
wait \$service 2>/dev/null || true
exit \$status
SH

run_scenario "$s" 2
expect_eq "two passes ran" "$(cat "$s.status")" 0
setup_log=$(cat "$s.out/setup.log" 2>/dev/null)
expect_contains "clock set from the cloud" "result=1" "$setup_log"
expect_contains "zone set from the location" "active auto timezone take effect!! new timezone=-5!" "$setup_log"

requests=$(cat "$s.out/root/run/cloud-service/requests.log" 2>/dev/null)
expect_count "one time request" '"path": "/device-location/syncTime"' 1 "$requests"
expect_count "one location request" '"path": "/device-location/resolve"' 1 "$requests"
expect_contains "production host" '"host": "cloud.vantor-router.example"' "$requests"
expect_contains "hardware id in the body" '{ \"hardwareId\": \"FSN-00421\", \"model\": \"KTR50\"}' "$requests"
expect_contains "agent's credentials" "\"authorization\": \"$agent:$claim\"" "$requests"

root=$s.out/root
expect_contains "time document left in /tmp" "\"timestamp\": $cloud_time," "$(cat "$root/tmp/skyrelay_syncTime" 2>/dev/null)"
expect_contains "location document left in /tmp" '"city": "Testville",' "$(cat "$root/tmp/skyrelay_MAXmind" 2>/dev/null)"
expect_contains "zone stored for good" "AutoConfigured" "$(cat "$root/nvram/syscfg.db" 2>/dev/null)"
# The daemon runs on the clock the cloud set, in the zone it found (UTC-5).
expect_contains "daemon's log on the cloud's time, local" "15 Jul 2026 07:" "$(runlog "$s")"

# The sampler's pick-up, as the first routerInfo reports it.
info=$(grep -m1 -o '"routerInfo":{.*},"InternetDisconnEvent"' "$s.out/received.txt")
expect_contains "WAN location in routerInfo" '"wanIpCountry":"US","wanIpTimeZone":"America/New_York","wanIpZoneOffset":-18000,"wanIpRegion":"Ohio","wanIpCity":"Testville","wanIpZip":"43004","wanIpExternal":"203.0.113.45","wanIpIsp":"Example Net"' "$info"
expect_contains "clock synchronised from the cloud" '"ntpResult":"cloud","ntpFailReason":"","ntpPortNumber":"123"' "$info"
finish
