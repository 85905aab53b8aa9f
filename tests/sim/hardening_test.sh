#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a hostile neighbour, a broken peer and a missing publisher can do to the
# daemon in the simulated router: links, FIFOs and foreign directories at its
# fixed paths, publishers that cannot run, failing and impossible traffic
# readings, and a file that a shell glob would have matched.
#   usage: hardening_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"

# Links at the fixed output paths, FIFOs where other programs leave files, and
# a file named like the glob of the firmware probe's argument in the daemon's
# working directory.
s=$(new_scenario planted)
touch "$s/files/general0.FwRevision"
cat >"$s/setup" <<'SH'
for f in ra_pub_log.txt cputest.txt ifconfig.txt ra_ps.txt ra_meminfo.txt; do
  echo keep >/nvram/victim.$f
  ln -s /nvram/victim.$f /tmp/$f
done
rm -f /tmp/telvar_dal_dir/dal_event.json
mkfifo /tmp/skyrelay_MAXmind /tmp/next_fwcheck /tmp/telvar_dal_dir/dal_event.json
SH
run_scenario "$s" 2 --pass-timeout 60
expect_eq "no pass hung on a FIFO" "$(cat "$s.status")" 0
expect_eq "nothing written through the links" \
  "$(cat "$s.out/root/nvram"/victim.* | sort -u)" "keep"
log=$(runlog "$s")
expect_contains "a publisher log that is a link is a failed attempt" "awsiot Publish failed !!" "$log"
expect_lacks "and never a success" "Publish success" "$log"
expect_eq "nothing reached the broker" "$(cat "$s.out/received.txt")" ""
expect_contains "the probe asks ravx for its argument as it stands" '"fwVersion":"CGR1000_1.2.3_20261101"' \
  "$(cat "$s.out/root/tmp/telvar_dir/aws_CGR1000_1.json")"
expect_eq "the event FIFO is removed" "$(ls "$s.out/root/tmp/telvar_dal_dir")" ""

# The report directory pre-created by another user, open to all, and the log
# directory a link: neither is used, each refusal is told once. With no
# answer from ravx the version comes from /etc/version.
s=$(new_scenario foreign-dirs)
sed -i '/FwRevision/d' "$s/files/etc/sim/ravx.txt"
echo "CGR1000_9.9.9_20260101" >"$s/files/etc/version"
cat >"$s/setup" <<'SH'
mkdir -m 777 /tmp/telvar_dir && chown 65534:65534 /tmp/telvar_dir && chmod 777 /tmp/telvar_dir
mkdir /nvram/logs && ln -s /nvram/logs /tmp/router-analytics
SH
run_scenario "$s" 2
out=$(console "$s")
expect_count "the report directory refused once" "/tmp/telvar_dir refused" 1 "$out"
expect_count "the log directory refused once" "/tmp/router-analytics refused" 1 "$out"
expect_eq "no report written there" "$(ls -A "$s.out/root/tmp/telvar_dir")" ""
expect_eq "no log written through the link" "$(ls -A "$s.out/root/nvram/logs")" ""
expect_eq "nothing published" "$(cat "$s.out/received.txt")" ""
expect_contains "the version of the image when ravx has none" "current firmware version=[CGR1000_9.9.9_20260101]" "$out"

# Publishers that cannot run: each attempt fails and is retried; nothing is
# taken for a success.
s=$(new_scenario no-awsiotpub)
echo "rm /tmp/media/nand/router-analytics/awsiotpub" >"$s/setup"
run_scenario "$s" 4
log=$(runlog "$s")
expect_eq "a missing awsiotpub is retried 20 s later" "$(cut -f2 "$s.out/passes.tsv" | tail -n +2 | tr '\n' ' ')" \
  "20 20 20 600 "
expect_eq "each attempt fails" "$(count_of "awsiot Publish failed !!" "$log")" "$(count_of "Start to send RA data" "$log")"
expect_lacks "none succeeds" "Publish success" "$log"

s=$(new_scenario no-mcs)
sed -i 's/"reportMethod": "IoT"/"reportMethod": "MCS"/' "$s/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
echo "chmod 644 /tmp/media/nand/router-analytics/mcs_publish" >"$s/setup"
echo "telvar_backup=0" >>"$s/syscfg.txt"
run_scenario "$s" 2
log=$(runlog "$s")
expect_contains "an mcs_publish that cannot run fails" "MCS Publish failed !!" "$log"
expect_lacks "and is no success" "MCS Publish success !!" "$log"
expect_eq "no done flag" "$(grep -c '^RA_useroption_report=1' "$s.out/root/tmp/syscfg/syscfg.db")" 0

# Traffic: ifconfig fails in pass 3 and shows a counter near 2^64 in pass 5.
# Neither reading moves the baseline: no pass reports the whole counter.
s=$(new_scenario traffic)
mkdir -p "$s/proc/net"
echo "erouter0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" >"$s/proc/net/dev"
cat >"$s/on-pass" <<'SH'
set -e
tx=$((5000000000000 + 100 * PASS)) rx=$((7000000000000 + 200 * PASS))
[ "$PASS" = 5 ] && tx=18446744073709551000
echo "erouter0: $rx 10 0 0 0 0 0 0 $tx 10 0 0 0 0 0 0" >"$SIM_FIXTURES/proc/net/dev"
case $PASS in
  3) syscfg set wan_physical_ifname nosuch0 ;;
  4) syscfg set wan_physical_ifname erouter0 ;;
esac
SH
run_scenario "$s" 6
expect_eq "failed and impossible readings add nothing" \
  "$(tr '\n' ' ' <"$s.out/root/tmp/media/nand/router-analytics/traffic_min.txt")" \
  "0-0,0 1-100,200 1-0,0 2-200,400 2-0,0 3-200,400 "
finish
