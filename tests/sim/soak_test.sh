#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A short faulty soak of the sanitized daemon: a few hundred simulated passes
# in which the router's tools fail, crash or print junk, the broker goes away
# and comes back, the publisher disappears for a while, the policy is
# rewritten (broken, a FIFO, gone) and reloaded with SIGUSR1, and other
# programs' files turn into FIFOs and links. A local user plants pid files
# that name an unrelated process and cloud answers that would move the clock,
# holds the USB lock; wl hangs or prints 100 MB; the data-model provider goes
# away and comes back. It fails on any sanitizer report, on a daemon that ends
# or hangs, on a signalled bystander, and when open descriptors, children or
# files in /tmp grow with the passes. Only a sanitized daemon is soaked.
#   usage: soak_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
PASSES=${SOAK_PASSES:-300}
if ! ldd "$DAEMON" 2>/dev/null | grep -q libasan; then
  echo "skipped: $DAEMON is not built with the sanitizers"
  exit 77
fi
source "$(dirname "$0")/lib.sh"

s=$(new_scenario soak)
cat >>"$s/sim.conf" <<EOF
env.PATH = /run/sim/faulty:$SRC/sim/tools:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
env.ASAN_OPTIONS = verify_asan_link_order=0:detect_leaks=0:abort_on_error=1:log_path=/run/sim/out/asan
env.UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1:log_path=/run/sim/out/ubsan
EOF
mkdir -p "$s/proc/net"
echo "erouter0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" >"$s/proc/net/dev"

# Each tool the daemon runs in a pass gets a stand-in in front of it that
# does what /run/sim/fault/TOOL says: ok, fail, crash, missing or junkN.
cat >"$s/setup" <<'SH'
set -e
mkdir -p /run/sim/faulty /run/sim/fault
cat >/run/sim/faulty/fault <<'TOOL'
#!/bin/bash
tool=${0##*/}
mode=ok
read -r mode </run/sim/fault/$tool 2>/dev/null || mode=ok
case $mode in
  fail) exit 1 ;;
  crash) kill -SEGV $$ ;;
  missing) echo "$tool: not found" >&2; exit 127 ;;
  hang)  # waits on a pipe nobody writes to: no sleep the simulated clock could skip
    f=$(mktemp -u /run/sim/hang.XXXXXX); mkfifo "$f"; exec 3<>"$f"; rm -f "$f"; read -r -u 3 _ ;;
  flood) head -c 100000000 /dev/zero | tr '\0' w; exit 0 ;;
  junk*)
    case $(( ${mode#junk} % 5 )) in
      0) head -c 3000 /dev/urandom ;;
      1) head -c 200000 /dev/zero | tr '\0' 'x' ;;
      2) printf 'Mem: 1K used\nCPU: 1e999%% usr\n  RX bytes:99999999999999999999999 (x)  TX bytes:-1 (y)\n'
         printf 'h CPU %%usr %%idle\nt 0 1 nan\nMemTotal: -5 kB\nCached: 99999999999999 kB\n' ;;
      3) printf '  RX bytes:18446744073709551000 (16 EiB)  TX bytes:18446744073709551000 (16 EiB)\n'
         printf 'CPU: 100%% usr\n\n%%idle\n0.00\n' ;;
      4) ;;
    esac
    exit 0 ;;
esac
PATH=${PATH#*:} exec "$tool" "$@"
TOOL
chmod 755 /run/sim/faulty/fault
for tool in top mpstat ifconfig ps ravx ping wl; do ln -s fault /run/sim/faulty/$tool; done
cp /tmp/media/nand/router-analytics/ZAD_Policy.json /run/sim/policy.json
echo keep >/nvram/victim
# A bystander the planted pid files name; SIGUSR2 would end it.
env -u LD_PRELOAD sleep 1000000 >/dev/null 2>&1 &
echo $! >/run/sim/bystander.pid
SH

cat >"$s/on-pass" <<'SH'
set -e
pid=$SIM_DAEMON_PID
policy=/tmp/media/nand/router-analytics/ZAD_Policy.json
pub=/tmp/media/nand/router-analytics/awsiotpub

# What the daemon holds while it waits: descriptors, children, files in /tmp.
if [ -n "$pid" ] && [ -d /proc/$pid ]; then
  fds=$(ls /proc/$pid/fd | wc -l)
  kids=$(grep -l "^PPid:[[:space:]]*$pid\$" /proc/[0-9]*/status 2>/dev/null | wc -l)
  files=$(find /tmp -xdev -mindepth 1 | wc -l)
  printf '%s\t%s\t%s\t%s\n' "$PASS" "$fds" "$kids" "$files" >>/run/sim/out/soak.tsv
fi

# Faults of the tools, different in every pass.
i=0
for tool in top mpstat ifconfig ps ravx ping; do
  i=$((i + 1))
  r=$(( (PASS * 7919 + i * 104729) % 100 ))
  if [ $r -lt 55 ]; then mode=ok
  elif [ $r -lt 67 ]; then mode=fail
  elif [ $r -lt 72 ]; then mode=crash
  elif [ $r -lt 77 ]; then mode=missing
  else mode=junk$r; fi
  # The start-up ping decides whether the daemon reports at all this run.
  [ "$PASS" = 1 ] && [ $tool = ping ] && mode=ok
  echo $mode >/run/sim/fault/$tool
done

# wl hangs for a pass and floods for one: the pass still ends, and nothing
# of the flood stays in /tmp.
case $PASS in
  140) echo hang >/run/sim/fault/wl ;;
  150) echo flood >/run/sim/fault/wl ;;
  *) echo ok >/run/sim/fault/wl ;;
esac

# A local user's pid files name the bystander, not an OpenVPN server, from
# the first pass (the VPN lookup runs when client details are due).
if [ "$PASS" = 1 ] || [ $(( PASS % 10 )) = 0 ]; then
  mkdir -p /tmp/openvpn
  for kind in tap tun; do
    rm -f /tmp/openvpn/openvpnd_$kind.pid
    cat /run/sim/bystander.pid >/tmp/openvpn/openvpnd_$kind.pid
    chmod 666 /tmp/openvpn/openvpnd_$kind.pid
  done
  if kill -0 "$(cat /run/sim/bystander.pid)" 2>/dev/null; then echo alive; else echo ended; fi \
    >>/run/sim/out/bystander.txt
fi

# Someone else holds the USB lock for a few passes.
case $PASS in
  120) rm -f /tmp/usb_lock
       env -u LD_PRELOAD python3 -c 'import fcntl, sys, time
f = open("/tmp/usb_lock", "a")
fcntl.lockf(f, fcntl.LOCK_SH)
time.sleep(3600)' >/dev/null 2>&1 &
       echo $! >/run/sim/lock_holder.pid ;;
  126) kill "$(cat /run/sim/lock_holder.pid)" 2>/dev/null || true ;;
esac

# The data-model provider goes away for two passes and comes back.
case $PASS in
  160) dm=$(env -u LD_PRELOAD pgrep -x dmsim | head -1)
       if [ -n "$dm" ]; then
         cp /proc/$dm/cmdline /run/sim/dmsim.cmdline
         cp /proc/$dm/environ /run/sim/dmsim.environ
         kill "$dm"
       fi ;;
  162) if [ -f /run/sim/dmsim.cmdline ]; then
         mapfile -d '' args </run/sim/dmsim.cmdline
         mapfile -d '' vars </run/sim/dmsim.environ
         env -i "${vars[@]}" "${args[@]}" >>/run/sim/out/logs/dmsim.log 2>&1 &
       fi ;;
esac

# WAN counters that move, with a reset now and then.
tx=$(( (PASS % 90) * 1048576 )) rx=$(( (PASS % 90) * 2097152 ))
echo "erouter0: $rx 10 0 0 0 0 0 0 $tx 10 0 0 0 0 0 0" >"$SIM_FIXTURES/proc/net/dev"

# The broker goes away for ten passes in every fifty.
case $(( PASS % 50 )) in
  20) kill "$(cat /run/sim/broker.pid)" 2>/dev/null || true ;;
  30) env -u LD_PRELOAD mosquitto -c /run/sim/mosquitto.conf >>/run/sim/out/logs/mosquitto.log 2>&1 &
      echo $! >/run/sim/broker.pid ;;
esac
# The publisher cannot run for a few passes.
case $(( PASS % 60 )) in
  40) chmod 644 $pub ;;
  44) chmod 755 $pub ;;
esac

# Policy rewrites and reloads.
if [ -n "$pid" ] && [ $(( PASS % 10 )) = 5 ]; then
  rm -f $policy
  case $(( PASS / 10 % 6 )) in
    0) cp /run/sim/policy.json $policy ;;
    1) head -c 5000 /dev/urandom >$policy ;;
    2) mkfifo $policy ;;
    3) ;;
    4) sed 's/"1440"/"0"/; s/"60"/"99999999999999999999"/' /run/sim/policy.json >$policy ;;
    5) printf '{"reportMethod":"IoT","eventLogPolicy":[{"cpuThresholdHigh":"1","cpuThresholdDuration":"10"}]}' >$policy ;;
  esac
  kill -USR1 "$pid"
fi
[ $(( PASS % 10 )) = 9 ] && { rm -f $policy; cp /run/sim/policy.json $policy; }

# Other programs' files: events, location, firmware check; FIFOs and links
# in a window of passes.
# (What is there is removed first: writing into a FIFO would block this script.)
event=/tmp/telvar_dal_dir/dal_event.json
case $(( PASS % 7 )) in
  0) rm -f $event; echo '{"source":"soak","event":{"pass":'"$PASS"'}}' >$event ;;
  3) rm -f $event; head -c 700 /dev/urandom >$event ;;
  5) rm -f /tmp/skyrelay_MAXmind
     printf '"city": "%s",\n"zoneOffset": %s,\n' "$(head -c 90 /dev/urandom | base64 -w0)" "$PASS" >/tmp/skyrelay_MAXmind ;;
esac
if [ "$PASS" = 60 ]; then
  rm -f /tmp/skyrelay_MAXmind /tmp/next_fwcheck $event /tmp/cputest.txt
  mkfifo /tmp/skyrelay_MAXmind /tmp/next_fwcheck $event
  ln -s /nvram/victim /tmp/cputest.txt
fi
# Cloud answers planted before the library fetches them: a clock in 2100
# and a zone of +13 hours.
if [ $(( PASS % 25 )) = 12 ]; then
  rm -f /tmp/skyrelay_syncTime /tmp/skyrelay_MAXmind
  printf '"_type": "syncTime",\n"timestamp": 4102444800,\n"zoneOffset": 46800,\n' >/tmp/skyrelay_syncTime
  printf '"city": "Nowhere",\n"zoneOffset": 46800,\n' >/tmp/skyrelay_MAXmind
  chmod 666 /tmp/skyrelay_syncTime /tmp/skyrelay_MAXmind
fi
if [ "$PASS" = 70 ]; then
  rm -f /tmp/skyrelay_MAXmind /tmp/next_fwcheck /tmp/cputest.txt
  printf 'Last Check Time = Mon Aug  1 16:19:47 2022\n' >/tmp/next_fwcheck
fi
true
SH

run_scenario "$s" "$PASSES" --pass-timeout 120
out=$s.out
expect_eq "all $PASSES passes ran" "$(cat "$s.status")" 0
expect_eq "no sanitizer report" \
  "$(cat "$out"/asan* "$out"/ubsan* 2>/dev/null; grep -E 'Sanitizer|runtime error' "$out/console.txt")" ""
expect_eq "nothing written through a planted link" "$(cat "$out/root/nvram/victim")" "keep"
expect_eq "the process planted pid files name is never signalled" \
  "$(sort -u "$out/bystander.txt" 2>/dev/null)" "alive"

# Growth: the second half of the run against the first (after warming up).
tsv=$out/soak.tsv
half=$((PASSES / 2))
peak() {  # peak COLUMN FROM TO
  awk -v c="$1" -v a="$2" -v b="$3" '$1 >= a && $1 <= b && $c > m { m = $c } END { print m + 0 }' "$tsv"
}
rows=$(wc -l <"$tsv" 2>/dev/null || echo 0)
expect_eq "a sample every pass" "$rows" $((PASSES - 1))
fds_early=$(peak 2 20 "$half") fds_late=$(peak 2 $((half + 1)) "$PASSES")
if [ "$fds_late" -le "$fds_early" ]; then pass "open descriptors stay at $fds_early"
else fail "open descriptors grew from $fds_early to $fds_late"; fi
expect_eq "no child left between passes" "$(peak 3 1 "$PASSES")" 0
# The two alarm markers may appear late, once each.
files_early=$(peak 4 80 "$half") files_late=$(peak 4 $((half + 1)) "$PASSES")
if [ "$files_late" -le $((files_early + 2)) ]; then pass "files in /tmp stay at about $files_early"
else fail "files in /tmp grew from $files_early to $files_late"; fi
finish
