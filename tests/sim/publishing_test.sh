#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Publishing through the publisher stand-ins to a real MQTT broker on
# loopback: delivery, the two-stage retry, the switches and the model name
# in file names and commands.
#   usage: publishing_test.sh BUILD-DIR TELVAR
BUILD=${1:?} DAEMON=${2:?}
source "$(dirname "$0")/lib.sh"

# One document, published once, arrives byte for byte.
s=$(new_scenario deliver)
run_scenario "$s" 1
got=$(grep '"eventType":1,' "$s.out/received.txt" | head -1 | cut -d' ' -f2-)
sent=$(cat "$s.out/root/tmp/telvar_dir/aws_CGR1000_1.json")
expect_eq "group 1 arrives byte-identical" "$got" "$sent"
expect_eq "under the topic analytics/" "$(cut -d' ' -f1 "$s.out/received.txt" | sort -u)" "analytics/"
expect_contains "success is logged" "awsiot Publish success !!" "$(runlog "$s")"
expect_contains "the client identifier is the MAC" "awsiotpub -i 001A2B100002 -f /tmp/telvar_dir/aws_CGR1000_1.json -t \"analytics/\" -o 1 >/tmp/ra_pub_log.txt" "$(runlog "$s")"
expect_contains "the group-6 event member is delivered" '"portScanEvent":{"srcIp":"198.51.100.23"' "$(cat "$s.out/received.txt")"
expect_eq "the event file is gone" "$(ls "$s.out/root/tmp/telvar_dir_dal" "$s.out/root/tmp/telvar_dal_dir/dal_event.json" 2>/dev/null)" ""

# The endpoint refuses group 6 for good. Its one document (the event file of
# the scenario) is tried 1 + 3 times 20 s apart, held for six 10-minute waits,
# tried 3 more times, then given up; group 1 keeps publishing meanwhile.
s=$(new_scenario give-up)
echo "echo '*_6.json' > /tmp/awsiotpub_refuse" >"$s/setup"
sed -i 's/"routerInfo": "1440"/"routerInfo": "10"/' "$s/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
run_scenario "$s" 16
log=$(runlog "$s")
waits=$(cut -f2 "$s.out/passes.tsv" | tail -n +2 | tr '\n' ' ')
expect_eq "retry pacing" "$waits" "20 20 20 600 600 600 600 600 600 20 20 600 600 600 600 600 "
expect_count "group 6 tries" "Start to send RA data (6)" 7 "$log"
expect_count "group 6 failures" "awsiot Publish failed !!" 7 "$log"
expect_count "hold waits" "*** Wait 10 min for retry again  ***" 6 "$log"
# routerInfo every 10 minutes: in the first pass and in each pass after a
# 10-minute wait (5-10 and 13-16), whatever group 6 is doing.
expect_eq "group 1 published on its interval" "$(grep -c '"eventType":1,' "$s.out/received.txt")" 11
expect_eq "group 6 never arrived" "$(grep -c '"eventType":6,' "$s.out/received.txt")" 0
retry=$(grep '^awsiot_retry_count=' "$s.out/root/tmp/syscfg/syscfg.db" | cut -d= -f2)
expect_eq "failures counted in the store" "$retry" 7

# Success in the late stage clears the state: the refusal ends before pass 11.
s=$(new_scenario late-success)
echo "echo '*_6.json' > /tmp/awsiotpub_refuse" >"$s/setup"
echo '[ "$PASS" = 11 ] && rm -f /tmp/awsiotpub_refuse; true' >"$s/on-pass"
run_scenario "$s" 13
waits=$(cut -f2 "$s.out/passes.tsv" | tail -n +2 | tr '\n' ' ')
expect_eq "late success ends the retries" "$waits" "20 20 20 600 600 600 600 600 600 20 600 600 600 "
expect_count "group 6 tries" "Start to send RA data (6)" 6 "$(runlog "$s")"
expect_eq "group 6 arrived once" "$(grep -c '"eventType":6,' "$s.out/received.txt")" 1

# telvar_no_publish=1: no publisher runs; it counts as success without the success line.
s=$(new_scenario no-publish)
echo "telvar_no_publish=1" >>"$s/syscfg.txt"
echo "echo '*' > /tmp/awsiotpub_refuse" >"$s/setup"
run_scenario "$s" 2
log=$(runlog "$s")
expect_contains "the switch is logged" "telvar_no_publish=1, don't send RA log to server" "$log"
expect_contains "the command is replaced" "cmd = echo Publish done > /tmp/ra_pub_log.txt" "$log"
expect_lacks "no success line" "awsiot Publish success !!" "$log"
expect_lacks "no failure" "Publish failed" "$log"
expect_eq "nothing reached the broker" "$(cat "$s.out/received.txt")" ""
expect_eq "no retry pending" "$(cut -f2 "$s.out/passes.tsv" | tail -n +2 | tr '\n' ' ')" "600 600 "

# MCS: a log line with "Couldn't resolve" anywhere is a failure, given up
# after four. routerInfo every minute: a new group-1 document in pass 5.
s=$(new_scenario mcs)
sed -i 's/"reportMethod": "IoT"/"reportMethod": "MCS"/; s/"routerInfo": "1440"/"routerInfo": "1"/' \
  "$s/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
sed -i 's/^broker = 1/broker = 0/' "$s/sim.conf"
run_scenario "$s" 6
log=$(runlog "$s")
expect_contains "MCS command" "/tmp/media/nand/router-analytics/mcs_publish -g 1 -f /tmp/ra_pub_log.txt" "$log"
expect_contains "MCS failure" "MCS Publish failed !!" "$log"
expect_eq "MCS has no hold" "$(cut -f2 "$s.out/passes.tsv" | tail -n +2 | tr '\n' ' ')" "20 20 20 600 20 20 "

# MCS success with the broker up.
s=$(new_scenario mcs-ok)
sed -i 's/"reportMethod": "IoT"/"reportMethod": "MCS"/' "$s/files/tmp/media/nand/router-analytics/ZAD_Policy.json"
run_scenario "$s" 1
expect_contains "MCS success" "MCS Publish success !!" "$(runlog "$s")"

# Model names: 17 characters are used whole; shell and path characters never
# reach the shell or leave /tmp/telvar_dir.
s=$(new_scenario long-model)
sed -i 's/^Device.DeviceInfo.ModelName .*/Device.DeviceInfo.ModelName string ABCDEFGHIJKLMNOPQ/' "$s/datamodel.dm"
run_scenario "$s" 1
expect_eq "17-character model in the file names" "$(ls "$s.out/root/tmp/telvar_dir" | tr '\n' ' ')" \
  "aws_ABCDEFGHIJKLMNOPQ.json aws_ABCDEFGHIJKLMNOPQ_0.json aws_ABCDEFGHIJKLMNOPQ_1.json aws_ABCDEFGHIJKLMNOPQ_2.json aws_ABCDEFGHIJKLMNOPQ_3.json aws_ABCDEFGHIJKLMNOPQ_6.json status.json "
expect_contains "and in the command" "-f /tmp/telvar_dir/aws_ABCDEFGHIJKLMNOPQ_1.json" "$(runlog "$s")"

s=$(new_scenario hostile-model)
sed -i "s|^Device.DeviceInfo.ModelName .*|Device.DeviceInfo.ModelName string \"../x;touch /tmp/pwned\"|" "$s/datamodel.dm"
run_scenario "$s" 1
expect_eq "no command ran from the model name" "$(ls "$s.out/root/tmp/pwned" 2>/dev/null)" ""
expect_eq "files stay in /tmp/telvar_dir" "$(ls "$s.out/root/tmp/telvar_dir" | tr '\n' ' ')" \
  "aws__._x_touch__tmp_pwned.json aws__._x_touch__tmp_pwned_0.json aws__._x_touch__tmp_pwned_1.json aws__._x_touch__tmp_pwned_2.json aws__._x_touch__tmp_pwned_3.json aws__._x_touch__tmp_pwned_6.json status.json "
expect_eq "nothing written beside it" "$(ls "$s.out/root/tmp" | grep -c '^x;')" 0
expect_contains "the envelope keeps the real name" '"modelName":"../x;touch /tmp/pwned"' "$(cat "$s.out/received.txt")"
finish
