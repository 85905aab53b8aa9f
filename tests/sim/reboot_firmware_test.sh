#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The once-per-boot reboot report and the firmware report in the simulated
# router: a reason left by another component, none at all, and a manual
# upgrade followed by an automatic check asked for during the run.
#   usage: reboot_firmware_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"

# The group document of a pass (passes start 10 minutes apart from 08:00):
# doc GROUP PASS DIR.
doc() {
  local minute="[0-9]"
  [ "$2" -gt 1 ] && minute="$(($2 - 1))[0-9]"
  grep "\"eventType\":$1,\"timeStamp\":{\"date\":\[2026,3,2\],\"time\":\[8,$minute," "$3.out/received.txt"
}

# A fresh boot after the reset button; the upgrade was started from the web
# interface. Before the third pass the updater's daily check ran and a
# firmware report is asked for.
s=$(new_scenario reason)
mkdir -p "$s/files/nvram"
echo "REBOOT_VIA_RESET_BUTTON" >"$s/files/nvram/reboot_reason"
echo "2026-03-01 23:59:58" >"$s/files/nvram/reboot_reason_timestamp"
echo "ra_fw_manually_upgrade=1" >>"$s/sysevent.txt"
echo "ra_fw_config=auto" >>"$s/syscfg.txt"
cat >"$s/on-pass" <<'SH'
if [ "$PASS" = 3 ]; then
  sysevent set ra_fw_manually_upgrade 0
  syscfg set ra_cfu_event_type "Daily check"
  syscfg set ra_fw_upgrade_triggered "Triggered"
  syscfg set dal_cfu_return_url "https://fw.vantor-router.example/CGR1000_1.2.4.bin"
  syscfg set dal_cfu_fw_checked_date "2026_3.2_8:15:0"
  syscfg set ra_fw_new_version "CGR1000_1.2.4_20260301"
  syscfg set aws_fw_check_result "new firmware available"
  for i in $(seq 200); do echo "fwupgrade step $i: downloading block $i of 200 ...... ok"; done >/tmp/dal_fwlog.txt
  syscfg set aws_fw_report 1
  kill -USR1 "$SIM_DAEMON_PID"
fi
true
SH
run_scenario "$s" 3
expect_eq "all passes ran" "$(cat "$s.status")" 0
expect_eq "one kernelReboot" "$(grep -c '"kernelReboot"' "$s.out/received.txt")" 1
expect_contains "the reason and its time" '"kernelReboot":{"lastRebootTimestamp":"2026/03/1 23:59:58","lastRebootReason":2}}' "$(doc 0 1 "$s")"
expect_eq "the reason files are consumed" "$(ls "$s.out/root/nvram" | grep -c '^reboot_reason')" 0
expect_eq "this boot's reason is marked taken" "$(cat "$s.out/root/tmp/reboot_reason_timestamp")" "2026-03-01 23:59:58"

d=$(doc 2 1 "$s")
expect_contains "manual upgrade" '"firmwareUpgradeAnalytics":{"eventType":"GUI upgrade","fwUpgradeTriggered":"Triggered","firmwareConfigSetting":"auto","fwCheckedDate":"2026_3.2_8:' "$d"
expect_contains "manual upgrade, versions and method" '"routerCurrentVersion":"CGR1000_1.2.3_20261101","routerNewVersion":"","fwCheckResult":"no error","fwupgrade_Method":"MANUAL"}}' "$d"
expect_eq "no report in the second pass" "$(doc 2 2 "$s")" ""
d=$(doc 2 3 "$s")
expect_contains "automatic check on request" '"firmwareUpgradeAnalytics":{"eventType":"Daily check","fwUpgradeTriggered":"Triggered","fwDownloadUrl":"https://fw.vantor-router.example/CGR1000_1.2.4.bin","firmwareConfigSetting":"auto","fwCheckedDate":"2026_3.2_8:15:0","routerCurrentVersion":"CGR1000_1.2.3_20261101","routerNewVersion":"CGR1000_1.2.4_20260301","fwCheckResult":"new firmware available","fwupgrade_Method":"HTTPS","fwupgrade_Log":"fwupgrade step 1: downloading' "$d"
# The log carries fewer than 10240 characters: lines 1 to 177 of the file.
expect_contains "the log is cut at a line" 'step 177: downloading block 177 of 200 ...... ok\n"}}' "$d"
expect_lacks "the line that would reach the limit is left out" "step 178:" "$d"
expect_eq "the request is settled" "$(grep -c '^aws_fw_report_done=1' "$s.out/root/nvram/syscfg.db")" 1

# No component left a reason: UNKNOWN_REBOOT with the time it was found,
# reported once.
s=$(new_scenario unknown)
run_scenario "$s" 2
expect_eq "one kernelReboot" "$(grep -c '"kernelReboot"' "$s.out/received.txt")" 1
expect_contains "unknown reason now" '"kernelReboot":{"lastRebootTimestamp":"2026/03/2 08:00:' "$(doc 0 1 "$s")"
expect_contains "reason number 0" '"lastRebootReason":0}}' "$(doc 0 1 "$s")"
expect_eq "nothing left in /nvram" "$(ls "$s.out/root/nvram" | grep -c '^reboot_reason')" 0
expect_eq "no copy: a restart in this boot reports again" "$(ls "$s.out/root/tmp/reboot_reason_timestamp" 2>/dev/null)" ""
finish
