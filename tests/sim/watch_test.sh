#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The traffic, CPU and memory watches in the simulated router, on simulated
# time: WAN byte counters, CPU load and memory use are scripted pass by pass
# through the proc/ fixtures that the router's own tools read (busybox
# ifconfig and top, mpstat).
#   usage: watch_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"
for tool in python3 busybox mpstat; do
  command -v $tool >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done

# json_at FILE PATH: the value at a dotted path of the JSON document in FILE;
# strings raw and byte for byte, anything else as JSON.
json_at() {
  python3 - "$1" "$2" <<'PY'
import json, sys
v = json.load(open(sys.argv[1]))
for k in sys.argv[2].split("."):
    v = v[k]
sys.stdout.write(v if isinstance(v, str) else json.dumps(v, separators=(",", ":")))
PY
}

# capped FILE LIMIT: the file's text as a report takes it: read in pieces of
# at most 127 characters (a line, or the next 127 characters of a longer one),
# kept while the total stays within LIMIT.
capped() {
  python3 - "$1" "$2" <<'PY'
import sys
data, limit = open(sys.argv[1], "rb").read(), int(sys.argv[2])
out, pos = b"", 0
while pos < len(data):
    nl = data.find(b"\n", pos)
    end = min(pos + 127, nl + 1 if nl >= 0 else len(data))
    if len(out) + end - pos > limit:
        break
    out += data[pos:end]
    pos = end
sys.stdout.buffer.write(out)
PY
}

# message N PATTERN FILE: the N-th received document (topic cut off) whose
# line contains PATTERN.
message() { grep -F -- "$2" "$3" | sed -n "$1p" | cut -d' ' -f2-; }

# expect_same WHAT GOT-FILE WANT-FILE: byte-for-byte equal files.
expect_same() {
  if cmp -s "$2" "$3"; then pass "$1"; else fail "$1: differs ($(wc -c <"$2") vs $(wc -c <"$3") bytes)"; fi
}

# group1_members FILE: the members of each group-1 document of a subscriber's
# record, "a b c|" each.
group1_members() {
  python3 - "$1" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    if line.strip():
        d = json.loads(line.split(" ", 1)[1])
        if d["routerHardware"]["eventType"] == 1:
            print(" ".join(d) + "|", end="")
PY
}

# ---------------------------------------------------------------------------
# Traffic watch: WAN counters from the proc/net/dev fixture, read with
# ifconfig. A two-hour traffic period: hour 1 carries 100/200 bytes (TX/RX)
# a pass, hour 2 carries 1 MiB/1.5 MiB a pass with the WAN down in pass 10.
s=$(new_scenario traffic)
set_policy "$s" 'p["trafficMeter"] = "120"; p["connectedDevice"] = p["connectedDeviceDetails"] = "1440"'
mkdir -p "$s/proc/net"
echo "erouter0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" >"$s/proc/net/dev"
cat >"$s/on-pass" <<'SH'
set -e
# What the previous pass left in the traffic files.
dir=/tmp/media/nand/router-analytics log=/tmp/watchlog
mkdir -p $log
for f in min hour; do
  if [ -f $dir/traffic_$f.txt ]; then cp $dir/traffic_$f.txt $log/$f.$PASS; fi
done
fixture=$SIM_FIXTURES/proc/net/dev
read -r _ rx _ _ _ _ _ _ _ tx _ <"$fixture"
case $PASS in
  1) tx=5000 rx=9000 ;;
  [2-7] | 1[5-9]) tx=$((tx + 100)) rx=$((rx + 200)) ;;
  *) tx=$((tx + 1048576)) rx=$((rx + 1572864)) ;;
esac
echo "erouter0: $rx 10 0 0 0 0 0 0 $tx 10 0 0 0 0 0 0" >"$fixture"
case $PASS in
  10) sysevent set current_wan_state down ;;
  11) sysevent set current_wan_state up ;;
esac
SH
run_scenario "$s" 16
expect_eq "traffic run completed" "$(cat "$s.status")" 0
log=$s.out/root/tmp/watchlog
at() { cat "$log/$1" 2>/dev/null | tr '\n' ' '; }
expect_eq "ifconfig shows the fixture counters" \
  "$(grep -o 'RX bytes:[0-9]*.*TX bytes:[0-9]*' "$s.out/root/tmp/ifconfig.txt" | sed 's/ (.*)  / /')" \
  "RX bytes:$((10600 + 7 * 1572864)) TX bytes:$((5800 + 7 * 1048576))"
expect_eq "the baseline pass writes 0-0,0 in a fresh minute file" "$(at min.2)" "0-0,0 "
expect_eq "minute lines of hour 1" "$(at min.7)" "0-0,0 1-100,200 2-100,200 3-100,200 4-100,200 5-100,200 "
expect_eq "the sixth difference folds hour 1" "$(at hour.8)" "1-600,1200 "
expect_eq "the fold deletes the minute file" "$(at min.8)" ""
expect_eq "WAN down repeats the minute index with no traffic" "$(at min.11)" \
  "1-1048576,1572864 2-1048576,1572864 2-0,0 "
expect_eq "bytes of the down pass count after it" "$(at min.12 | cut -d' ' -f4)" "3-2097152,3145728"
expect_eq "hour 2 not folded before its sixth difference" "$(at hour.14)" "1-600,1200 "
expect_eq "the day fold deletes the hour file" "$(at hour.15)$(at min.15)" ""
expect_contains "traffic interval from the policy" "traffic_info.update_interval : 2" \
  "$(cat "$s.out/root/tmp/router-analytics/ra_init_log" 2>/dev/null)"
# 7 MiB + 600 B and 10.5 MiB + 1200 B, in whole KB, then MB.
expect_count "day totals logged once" "one day - tx traffic 7.00 MB, rx traffic 10.50 MB" 1 "$(runlog "$s")"
expect_contains "and on the console" "[ZAD]one day - tx traffic 7.00 MB, rx traffic 10.50 MB" "$(console "$s")"
rec=$s.out/received.txt
# Group 1: routerInfo, routerConfig and the client documents in pass 1 (their
# interval is a day), then the traffic totals of the day fold alone.
expect_eq "group 1 published with routerInfo and with the traffic totals" \
  "$(group1_members "$rec")" \
  "routerHardware routerInfo InternetDisconnEvent routerConfig connectedDevice connectedDeviceDetails|routerHardware trafficMeter|"
expect_eq "trafficMeter totals" "$(grep '"eventType":1,' "$rec" | sed -n 2p | grep -o '"trafficMeter":{[^}]*}')" \
  '"trafficMeter":{"Uplink":7,"Downlink":10.50}'
expect_eq "the flag cleared, the watch goes on in passes 15 and 16" \
  "$(tr '\n' ' ' <"$s.out/root/tmp/media/nand/router-analytics/traffic_min.txt")" "1-100,200 2-100,200 "

# ---------------------------------------------------------------------------
# CPU and memory alarms over a whole day of scripted load. The proc/stat
# fixture gives four cores; each pass every core runs 1000 jiffies, the
# scripted percentage of them busy, which top shows over the pass. Memory:
# 256 MB, of which 128 MB (50 %) or 200 MB (78 %) in use.
cpu_scenario() {  # cpu_scenario NAME: the scenario; load.txt is "PASS CPU% MEM-MB" lines
  local s; s=$(new_scenario "$1")
  mkdir -p "$s/proc"
  {
    echo "cpu  0 0 0 0 0 0 0 0 0 0"
    for c in 0 1 2 3; do echo "cpu$c 0 0 0 0 0 0 0 0 0 0"; done
    printf 'intr 0\nctxt 0\nbtime 1772434800\nprocesses 300\nprocs_running 1\nprocs_blocked 0\n'
    printf 'softirq 0 0 0 0 0 0 0 0 0 0 0\n'
  } >"$s/proc/stat"
  cat >"$s/proc/meminfo" <<'EOF'
MemTotal:         262144 kB
MemFree:           90112 kB
MemAvailable:     131072 kB
Buffers:            8192 kB
Cached:            32768 kB
SwapCached:            0 kB
Active:            61440 kB
Inactive:          30720 kB
Unevictable:           0 kB
Mlocked:               0 kB
HighTotal:             0 kB
HighFree:              0 kB
LowTotal:         262144 kB
LowFree:           90112 kB
SwapTotal:             0 kB
SwapFree:              0 kB
Dirty:                 0 kB
Writeback:             0 kB
AnonPages:         51200 kB
Mapped:            20480 kB
Shmem:              1024 kB
Slab:              24576 kB
SReclaimable:       4096 kB
SUnreclaim:        20480 kB
KernelStack:        1536 kB
PageTables:         1024 kB
CommitLimit:      131072 kB
Committed_AS:     204800 kB
VmallocTotal:     245760 kB
VmallocUsed:           0 kB
VmallocChunk:          0 kB
EOF
  # A long slab table: lines longer than one 127-character piece.
  {
    echo "slabinfo - version: 2.1"
    echo "# name            <active_objs> <num_objs> <objsize> <objperslab> <pagesperslab> : tunables <limit> <batchcount> <sharedfactor> : slabdata <active_slabs> <num_slabs> <sharedavail>"
    for i in $(seq 150); do
      printf 'cache-%03d-objects-of-the-packet-forwarding-and-classification-path %6d %6d %4d %3d %d : tunables %4d %4d %d : slabdata %5d %5d %d\n' \
        "$i" $((i * 37)) $((i * 40)) 128 32 1 0 0 0 "$i" "$i" 0
    done
  } >"$s/proc/slabinfo"
  cat >"$s/on-pass" <<'SH'
set -e
# What the previous pass left: the alarm markers and the snapshot files.
log=/tmp/watchlog
mkdir -p $log
has() { [ -e "$1" ] && echo 1 || echo 0; }
echo "$PASS $(has /tmp/ra_cpu_alarm) $(has /tmp/ra_memory_alarm) $(has /tmp/cputest.txt) $(has /tmp/ra_meminfo.txt)" >>$log/state
# The snapshots of an alarm pass, as the report took them.
if [ -e /tmp/ra_cpu_alarm ] && [ -e /tmp/cputest.txt ] && [ ! -e $log/cpu.pass ]; then
  echo $((PASS - 1)) >$log/cpu.pass
  cp /tmp/cputest.txt $log/
fi
if [ -e /tmp/ra_memory_alarm ] && [ -e /tmp/ra_meminfo.txt ] && [ ! -e $log/mem.pass ]; then
  echo $((PASS - 1)) >$log/mem.pass
  cp /tmp/ra_meminfo.txt /tmp/ra_slabinfo.txt /tmp/ra_ps.txt $log/
fi

read -r busy used_mb < <(awk -v p="$PASS" '$1 == p { print $2, $3 }' "$SIM_SCENARIO/load.txt")
stat=$SIM_FIXTURES/proc/stat
read -r _ usr _ _ idle _ < <(grep '^cpu0 ' "$stat")
usr=$((usr + busy * 10)) idle=$((idle + 1000 - busy * 10))
text=$({
  echo "cpu  $((4 * usr)) 0 0 $((4 * idle)) 0 0 0 0 0 0"
  for c in 0 1 2 3; do echo "cpu$c $usr 0 0 $idle 0 0 0 0 0 0"; done
  grep -v '^cpu' "$stat"
})
printf '%s\n' "$text" >"$stat"
free=$((262144 - 8192 - 32768 - used_mb * 1024))
text=$(sed -e "s/^MemFree: .*/$(printf 'MemFree:        %8d kB' $free)/" \
           -e "s/^LowFree: .*/$(printf 'LowFree:        %8d kB' $free)/" "$SIM_FIXTURES/proc/meminfo")
printf '%s\n' "$text" >"$SIM_FIXTURES/proc/meminfo"
SH
  echo "$s"
}
alarm_policy() {  # alarm_policy DIR CPU% CPU-MIN MEM% MEM-MIN
  set_policy "$1" "p['eventLogPolicy'] = [{'cpuThresholdHigh': '$2', 'cpuThresholdDuration': '$3'},
                   {'memoryUtilizationsHigh': '$4', 'memoryUtilizationsDuration': '$5'}]"
}

# The day: CPU 95 % in passes 10-11, 13-14, 20-22 and 40-50, exactly the
# threshold (80 %) in pass 15; memory at 78 % in passes 30-32, 60-63 and
# 100-110. Durations: CPU 35 min (three passes), memory 40 min (four).
s=$(cpu_scenario day)
alarm_policy "$s" 80 35 75 40
for p in $(seq 144); do
  case $p in 1[01] | 1[34] | 2[0-2] | 4[0-9] | 50) cpu=95 ;; 15) cpu=80 ;; *) cpu=20 ;; esac
  case $p in 3[0-2] | 6[0-3] | 10[0-9] | 110) mem=200 ;; *) mem=128 ;; esac
  echo "$p $cpu $mem"
done >"$s/load.txt"
# A busy router: enough processes with long command lines that top's list,
# on a tall and wide terminal, passes the 8191 characters of the CPU report.
printf 'env.LINES = 400\nenv.COLUMNS = 240\n' >>"$s/sim.conf"
cat >"$s/setup" <<'SH'
mkfifo /run/sim-idle
for i in $(seq 60); do
  env -u LD_PRELOAD bash -c 'exec -a "$0" cat' "/usr/sbin/router-worker-$i --queue=$(printf '%0150d' "$i")" \
    <>/run/sim-idle >/dev/null 2>&1 &
done
SH
run_scenario "$s" 144
expect_eq "day run completed" "$(grep '^passes=' "$s.out/summary.txt")" "passes=144"
log=$s.out/root/tmp/watchlog
rec=$s.out/received.txt
expect_eq "the CPU alarm is raised in the third pass above the threshold" "$(cat "$log/cpu.pass" 2>/dev/null)" 22
expect_eq "the memory alarm in the fourth" "$(cat "$log/mem.pass" 2>/dev/null)" 63
expect_eq "one CPU alarm document in the day" "$(grep -c '"cpuUtilizationsAlarm"' "$rec")" 1
expect_eq "one memory alarm document in the day" "$(grep -c '"memoryUtilizationsAlarm"' "$rec")" 1
expect_eq "both in group 2" "$(grep -c '"eventType":2,.*UtilizationsAlarm"' "$rec")" 2
# The snapshot of the alarm pass is removed in the next one and written again
# after that: state 1, then 2.
state_of() { awk -v p="$1" '$1 == p { print $4 $5 }' "$log/state"; }
expect_eq "top output removed in the pass after the CPU alarm" "$(state_of 23) $(state_of 24) $(state_of 25)" \
  "11 01 11"
expect_eq "memory snapshots removed in the pass after its alarm" "$(state_of 64) $(state_of 65) $(state_of 66)" \
  "11 10 11"

message 1 '"cpuUtilizationsAlarm"' "$rec" >"$s.cpu.json"
expect_eq "CPU alarm reason" "$(json_at "$s.cpu.json" cpuUtilizations.cpuUtilizationsAlarm.alarmReason)" \
  "Router's CPU utilizations exceeded threshold"
expect_eq "CPU figures" "$(json_at "$s.cpu.json" cpuUtilizations.cpuInfo.cpuUtilizationsCurrent) $(
  json_at "$s.cpu.json" cpuUtilizations.cpuInfo.cpuUtilizationsThresholdHigh)" "95.00% 80%"
json_at "$s.cpu.json" cpuUtilizations.cpuInfo.topLog >"$s.topLog"
capped "$log/cputest.txt" 8191 >"$s.topLog.want"
expect_same "topLog is the alarm pass's top output, cut at a piece boundary" "$s.topLog" "$s.topLog.want"
expect_eq "top's output passed the limit" "$(( $(wc -c <"$log/cputest.txt") > 8191 && $(wc -c <"$s.topLog") > 8191 - 127 ))" 1
expect_contains "top's summary is the scripted load" $'\nCPU:  95% usr   0% sys   0% nic   5% idle' "$(cat "$s.topLog")"

message 1 '"memoryUtilizationsAlarm"' "$rec" >"$s.mem.json"
expect_eq "memory alarm reason" "$(json_at "$s.mem.json" memoryUsage.memoryUtilizationsAlarm.alarmReason)" \
  "Router's memory utilizations are too high"
mem_fields=""
for k in memoryTotal memoryFree memoryUsed memoryUtilization memoryThreshold; do
  mem_fields+="$(json_at "$s.mem.json" "memoryUsage.memoryInfo.$k") "
done
expect_eq "memory figures of the alarm pass" "$mem_fields" "256 56 200 78.17% 75% "
json_at "$s.mem.json" memoryUsage.memoryInfo.meminfoLog >"$s.meminfoLog"
expect_same "meminfoLog is the alarm pass's /proc/meminfo" "$s.meminfoLog" "$log/ra_meminfo.txt"
expect_contains "with the scripted use" "MemFree:           16384 kB" "$(cat "$s.meminfoLog")"
json_at "$s.mem.json" memoryUsage.memoryInfo.slabinfoLog >"$s.slabLog"
capped "$log/ra_slabinfo.txt" 10239 >"$s.slabLog.want"
expect_same "slabinfoLog cut at a piece boundary" "$s.slabLog" "$s.slabLog.want"
expect_eq "the slab table passed the limit" "$(( $(wc -c <"$log/ra_slabinfo.txt") > 10239 && $(wc -c <"$s.slabLog") > 10239 - 127 ))" 1
json_at "$s.mem.json" memoryUsage.memoryInfo.psLog >"$s.psLog"
capped "$log/ra_ps.txt" 10239 >"$s.psLog.want"
expect_same "psLog is the alarm pass's ps output" "$s.psLog" "$s.psLog.want"
expect_contains "mpstat sees the fixture's four cores, since boot" \
  "[telvar] cpu3_usage: 20.000000 count 1.000000" "$(console "$s")"

# A marker left by an earlier run in this boot: the alarms are raised (their
# snapshots go in the next pass) but never reported.
s=$(cpu_scenario markers)
alarm_policy "$s" 80 10 75 10
printf '%s 95 200\n' 1 2 3 >"$s/load.txt"
printf 'echo 1 >/tmp/ra_cpu_alarm\necho 1 >/tmp/ra_memory_alarm\n' >"$s/setup"
run_scenario "$s" 3
log=$s.out/root/tmp/watchlog
expect_eq "alarms raised in pass 1, snapshots removed in pass 2" \
  "$(awk '$1 > 1 { printf "%s%s ", $4, $5 }' "$log/state")" "11 00 "
expect_eq "no alarm document while the markers exist" \
  "$(grep -c 'UtilizationsAlarm' "$s.out/received.txt")" 0
expect_eq "group 1 still published" "$(grep -c '"eventType":1,' "$s.out/received.txt")" 1
finish
