#!/bin/sh
# SPDX-License-Identifier: MIT
# Recording stand-in for a platform command. Linked under the command's name
# (sysevent, ifconfig, ip, send_log_mail.sh ...) into a directory that a test
# puts first on PATH. Each run appends one line, the name and the arguments
# separated by blanks, to $VANTOR_RECORD; prints $VANTOR_RECORD_OUT/NAME when
# that file exists; exits with the number in $VANTOR_RECORD_OUT/NAME.status
# (0 without one).
name=$(basename "$0")
[ -n "${VANTOR_RECORD:-}" ] && echo "$name $*" >>"$VANTOR_RECORD"
out=${VANTOR_RECORD_OUT:-/nonexistent}/$name
[ -f "$out" ] && cat "$out"
[ -f "$out.status" ] && exit "$(cat "$out.status")"
exit 0
