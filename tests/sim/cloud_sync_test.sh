#!/usr/bin/env bash
# Cloud time and WAN location in the simulated router: before the daemon
# starts, a firmware program (sim's cloudsync) fetches both documents from the
# stand-in of the device-location service over HTTPS, with the router's curl
# and the service's names mapped to the router's loopback; the simulated
# clock and the time zone come from the service, and the daemon's sampler
# takes the WAN location and the clock-sync state from the two documents.
#   usage: cloud_sync_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"
for tool in python3 curl openssl nm setpriv; do
  command -v $tool >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
BUILD=$(readlink -f "$BUILD")

# Where the daemon keeps its device-state record (a static of its start-up).
record=$(nm -S --defined-only "$DAEMON" | awk '$3 ~ /^[bBdD]$/ && $4 ~ /4info$/ {print $1, $2; exit}')
[ -n "$record" ] || { echo "FAIL: no device-state record among the daemon's symbols"; exit 1; }
read -r record_at record_size <<<"$record"

cloud_time=1784118896   # 2026-07-15 12:34:56 UTC
s=$(new_scenario cloud-sync)
cat >>"$s/hosts" <<'EOF'
cloud.vantor-router.example
cloud.qa.vantor-router.example
cloud.dev.vantor-router.example
EOF
cat >>"$s/files/etc/sim/ravx.txt" <<'EOF'
relagentcfg[0].rel_agent_id=agent-7f3a
relagentcfg[0].rel_agent_claim_code=claim-91c2
relagentcfg[0].rel_advisor_url=https://advisor.vantor.example/api
general.FSN=FSN-00421
EOF

# The router's firmware with the configuration database; the service on the
# router's loopback for as long as the firmware program runs. The program may
# not set the clock for real: only the simulated clock can take it.
cat >"$s/setup" <<SH
set -e
ln -s "$SRC/sim/tools/ravx" /usr/bin/ravx
mkdir -p /run/cloud-service
cd /run/cloud-service
openssl req -x509 -nodes -days 2 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \\
  -keyout key.pem -out cert.pem -subj /CN=cloud.vantor-router.example >/dev/null 2>&1
# Sleeps are simulated here: the service says it listens through a FIFO.
mkfifo ready
exec 3<>ready
python3 "$SRC/sim/cloud_service.py" --cert cert.pem --key key.pem --ready-file ready --log requests.log \\
  --agent agent-7f3a --claim claim-91c2 --timestamp $cloud_time --zone-offset -18000 \\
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

# After the first pass: the daemon's device-state record, read from its memory.
cat >"$s/on-pass" <<SH
[ "\$PASS" = 2 ] || exit 0
python3 - "\$SIM_DAEMON_PID" $record_at $record_size /run/cloud-service/dev_info.bin <<'PY'
import os, sys
pid, offset, size, out = sys.argv[1], int(sys.argv[2], 16), int(sys.argv[3], 16), sys.argv[4]
exe = os.readlink(f"/proc/{pid}/exe")
base = None
for line in open(f"/proc/{pid}/maps"):
    fields = line.split()
    if len(fields) >= 6 and fields[5] == exe and int(fields[2], 16) == 0:
        base = int(fields[0].split("-")[0], 16)
        break
with open(f"/proc/{pid}/mem", "rb") as mem:
    mem.seek(base + offset)
    data = mem.read(size)
open(out, "wb").write(data)
PY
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
expect_contains "agent's credentials" '"authorization": "agent-7f3a:claim-91c2"' "$requests"

root=$s.out/root
expect_contains "time document left in /tmp" "\"timestamp\": $cloud_time," "$(cat "$root/tmp/skyrelay_syncTime" 2>/dev/null)"
expect_contains "location document left in /tmp" '"city": "Testville",' "$(cat "$root/tmp/skyrelay_MAXmind" 2>/dev/null)"
expect_contains "zone stored for good" "AutoConfigured" "$(cat "$root/nvram/syscfg.db" 2>/dev/null)"
# The daemon runs on the clock the cloud set, in the zone it found (UTC-5).
expect_contains "daemon's log on the cloud's time, local" "15 Jul 2026 07:" "$(runlog "$s")"

# The sampler's pick-up, in the daemon's own record.
check=$(python3 - "$root/run/cloud-service/dev_info.bin" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
def text(at):
    return data[at:at + 32].split(b"\0")[0].decode("latin-1")
zone = data.find(b"America/New_York\0")
if zone < 36:
    print("no WAN location in the record")
    sys.exit()
print("type=" + text(zone - 36))
print("zoneOffset=%d" % struct.unpack_from("<i", data, zone - 4)[0])
for i, name in enumerate(["timeZone", "country", "region", "city", "zip", "ip", "isp"]):
    print("%s=%s" % (name, text(zone + 32 * i)))
ntp = data.find(b"cloud\0\0\0")
print("ntp_result=%s ntp_port=%s" % (text(ntp) if ntp >= 0 else "", text(ntp + 72) if ntp >= 0 else ""))
PY
)
expect_contains "sampler read the location type" "type=wanLocation" "$check"
expect_contains "sampler read the zone offset" "zoneOffset=-18000" "$check"
expect_contains "sampler read the country" "country=US" "$check"
expect_contains "sampler read the region" "region=Ohio" "$check"
expect_contains "sampler read the city" "city=Testville" "$check"
expect_contains "sampler read the zip" "zip=43004" "$check"
expect_contains "sampler read the address" "ip=203.0.113.45" "$check"
expect_contains "sampler read the isp" "isp=Example Net" "$check"
expect_contains "sampler saw the cloud time" "ntp_result=cloud ntp_port=123" "$check"
finish
