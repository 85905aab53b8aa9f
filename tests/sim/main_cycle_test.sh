#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main cycle in the simulated router, on simulated time: the reporting
# gates, the traffic watch's timing and a reload asked for during the wait.
#   usage: main_cycle_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"

# The start-up ping fails: the daemon never reports, whatever the WAN does later.
s=$(new_scenario no-ping)
grep -v "www.vantor-router.example" "$s/hosts" >"$s/hosts.new" && mv "$s/hosts.new" "$s/hosts"
run_scenario "$s" 4
log=$(runlog "$s")
expect_contains "failed ping is logged" "Ping www.vantor-router.example result = " "$log"
expect_count "every pass waits for the WAN" "WAN connection fail, wait 1 min then retry" 4 "$log"
expect_lacks "nothing is reported" "===Start to create device json===" "$log"
expect_eq "nothing is published" "$(cat "$s.out/received.txt" 2>/dev/null)" ""

# Bridge mode with the WAN down still reports.
s=$(new_scenario bridge)
sed -i 's/^current_wan_state=.*/current_wan_state=down/' "$s/sysevent.txt"
echo "Device.X_CISCO_COM_DeviceControl.DeviceMode string Bridge" >>"$s/datamodel.dm"
sed -i '/DeviceControl.DeviceMode *string *Router/d' "$s/datamodel.dm"
run_scenario "$s" 2
log=$(runlog "$s")
expect_contains "bridge mode is seen" "wan_state = down, mode = Bridge" "$log"
expect_count "bridge mode reports" "===Start to create device json===" 2 "$log"

# Router mode with the WAN down does not.
s=$(new_scenario wan-down)
sed -i 's/^current_wan_state=.*/current_wan_state=down/' "$s/sysevent.txt"
run_scenario "$s" 2
expect_count "WAN down in router mode waits" "WAN connection fail" 2 "$(runlog "$s")"

# RA_enable "2": no sampler, only group 4, which publishes nothing by itself.
s=$(new_scenario disabled)
sed -i 's/^RA_enable=.*/RA_enable=2/' "$s/syscfg.txt"
run_scenario "$s" 3
log=$(runlog "$s")
expect_count "RA_enable is logged each pass" "RA_enable = 2" 3 "$log"
expect_lacks "no sampler run" "===Start to create device json===" "$log"
expect_lacks "no publisher run" "Start to send RA data" "$log"
expect_eq "no report file, only the daemon's status" "$(ls "$s.out/root/tmp/telvar_dir" 2>/dev/null)" status.json

# The traffic watch runs on the first pass and after each 10-minute wait,
# never after a 20-second one. routerInfo is due every pass and the endpoint
# refuses group 1 from pass 2 to 4, so passes 3 and 4 follow 20-second waits.
s=$(new_scenario traffic-timing)
sed -i 's/"routerInfo": "1440"/"routerInfo": "1"/' "$s/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
cat >"$s/on-pass" <<'SH'
case $PASS in
  2) echo '*_1.json' > /tmp/awsiotpub_refuse ;;
  4) rm -f /tmp/awsiotpub_refuse ;;
esac
SH
run_scenario "$s" 6
tsv=$(cut -f2 "$s.out/passes.tsv" | tail -n +2 | tr '\n' ' ')
expect_eq "waits of the passes" "$tsv" "600 20 20 600 600 600 "
# One traffic reading per pass that starts the day or follows a 10-minute wait:
# passes 1, 2, 5, 6 and the pass after the last wait is not run.
expect_count "traffic watch runs" "RX bytes : " 4 "$(console "$s")"

# SIGUSR1 during the wait: the policy is reloaded when the wait ends, and a
# pending firmware request is taken.
s=$(new_scenario reload)
cat >"$s/on-pass" <<'SH'
if [ "$PASS" = 3 ]; then
  sed -i 's/"routerInfo": "1440"/"routerInfo": "60"/' /tmp/media/nand/router-analytics/ZAD_Policy.json
  syscfg set aws_fw_report 1
  kill -USR1 "$SIM_DAEMON_PID"
fi
SH
run_scenario "$s" 4
c=$(console "$s")
expect_count "policy loaded at start and once after the signal" "DRI update interval:" 2 "$c"
expect_contains "the reload sees the new interval" "routerInfo:   last_update: " "$(grep 'interval: 3600' <<<"$c")"
expect_eq "firmware request taken" "$(grep -c '^aws_fw_report=0' "$s.out/root/nvram/syscfg.db" 2>/dev/null)" 1
finish
