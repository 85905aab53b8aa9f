#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# USB storage and printers in the simulated router: a drive of two volumes and
# a NetUSB printer that come and go between passes, with the storage
# manager's report file and usage segment played by usb-storage-writer; and
# the kernel crash recorded in the same router's crash partition.
#   usage: usb_devices_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"

# The group document of a pass (passes start 10 minutes apart from 08:00):
# doc GROUP PASS DIR.
doc() {
  local minute="[0-9]"
  [ "$2" -gt 1 ] && minute="$(($2 - 1))[0-9]"
  grep "\"eventType\":$1,\"timeStamp\":{\"date\":\[2026,3,2\],\"time\":\[8,$minute," "$3.out/received.txt"
}

s=$(new_scenario usb usb-crash)
run_scenario "$s" 5
expect_eq "all passes ran" "$(cat "$s.status")" 0
d=$(doc 1 1 "$s")
expect_contains "first report: storage and printer" '"mintel":{"usbStorage":true,"usbPrint":true}' "$d"
expect_contains "first report: the printer (listed first) and the drive with its volumes summed" \
  '"mediaDevice":{"numberOfDevices":2,"usbDevice":[{"usbType":"2.00","deviceType":"usb-printer","deviceBrand":"HP","deviceModel":"Deskjet 1510 series","deviceSize":"NA"},{"usbType":"3.20","deviceType":"usb-storage","deviceBrand":"SanDisk","deviceModel":"Ultra USB 3.0","deviceSize":"8.00"}]}' "$d"
d=$(doc 1 2 "$s")
expect_lacks "nothing changed: no mintel" '"mintel"' "$d"
expect_lacks "nothing changed: no mediaDevice" '"mediaDevice"' "$d"
d=$(doc 1 3 "$s")
expect_contains "printer unplugged" '"mintel":{"usbPrint":false}' "$d"
expect_contains "one device left" '"mediaDevice":{"numberOfDevices":1,"usbDevice":[{"usbType":"3.20","deviceType":"usb-storage","deviceBrand":"SanDisk","deviceModel":"Ultra USB 3.0","deviceSize":"8.00"}]}' "$d"
d=$(doc 1 4 "$s")
expect_lacks "drive swapped: storage still on" '"mintel"' "$d"
expect_contains "drive swapped, count equal: the new one is listed" '"mediaDevice":{"numberOfDevices":1,"usbDevice":[{"usbType":"3.10","deviceType":"usb-storage","deviceBrand":"Western","deviceModel":"Elements 25A2","deviceSize":"1536.00"}]}' "$d"
d=$(doc 1 5 "$s")
expect_contains "all unplugged" '"mintel":{"usbStorage":false}' "$d"
expect_contains "empty list" '"mediaDevice":{"numberOfDevices":0,"usbDevice":[]}' "$d"
log=$(runlog "$s")
expect_contains "segment sizes logged" "USB buf=7.5 G|512 M|" "$log"
expect_count "segment attached once" "shm already initialized!" 4 "$log"
expect_eq "the list copy is removed after each pass" "$(ls "$s.out/root/tmp/usb_devices_info" 2>/dev/null)" ""

# The crash partition's newest record is this boot's reason, reported once.
expect_eq "one kernelReboot" "$(grep -c '"kernelReboot"' "$s.out/received.txt")" 1
d=$(doc 0 1 "$s")
expect_contains "kernel crash with its time" '"kernelReboot":{"lastRebootTimestamp":"03/01/2026 23:41:07","lastRebootReason":1,"kernelCrashLog":"<0>Boot time 03/01/2026 23:41:07\n<0>Unable to handle kernel NULL pointer dereference' "$d"
expect_lacks "older records stay out of the log" "02/27/2026" "$d"
expect_eq "the crash is remembered" "$(cat "$s.out/root/nvram/last_kernel_crash_timestamp")" "3-1-2026 23:41:07"
expect_eq "reason files consumed" "$(ls "$s.out/root/nvram" | grep -c '^reboot_reason\|^kernel_crash_log')" 0

# No Samba: no mintel. The storage manager writes only its report file: sizes
# from it, one decimal. Five crash records: the partition is erased after
# they were read.
s=$(new_scenario report-only usb-crash)
rm "$s/files/usr/bin/smbd"
sed -i 's/^usb-storage-writer /usb-storage-writer --report-only /' "$s/setup"
cat >>"$s/setup" <<'SH'
{
  printf '<0>Boot time 03/01/2026 23:50:00\n'
  printf '<0>Boot time 03/01/2026 23:55:00\n'
  printf '<0>Boot time 03/02/2026 07:58:30\n<0>Internal error: Oops: 805 [#5] SMP ARM\n'
} | dd of=/dev/mtdblock3 bs=1 seek=400 conv=notrunc status=none
SH
run_scenario "$s" 1
d=$(doc 1 1 "$s")
expect_lacks "no Samba, no mintel" '"mintel"' "$d"
expect_contains "report-file size" '"deviceModel":"Ultra USB 3.0","deviceSize":"8.0"}' "$d"
expect_contains "no segment yet" "shmget create" "$(runlog "$s")"
expect_contains "newest of five records" '"lastRebootTimestamp":"03/02/2026 07:58:30","lastRebootReason":1,"kernelCrashLog":"<0>Boot time 03/02/2026 07:58:30\n<0>Internal error: Oops: 805 [#5] SMP ARM\n"' "$(doc 0 1 "$s")"
expect_contains "the partition was erased" "Erasing 128 Kibyte @ 0 -- 100 % complete" "$(console "$s")"
erased=$(od -An -tx1 -v "$s.out/root/dev/mtdblock3" 2>/dev/null | tr -s ' \n' '\n' | sort -u | grep -v '^$' | tr '\n' ' ')
expect_eq "erased flash reads 0xFF" "$erased" "ff "
finish
