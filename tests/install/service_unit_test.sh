#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The daemon's systemd unit as a firmware installs it: the runtime component
# is staged into a root with the few programs and targets the unit names, and
# systemd-analyze verify checks the unit there (no systemd runs). Then the
# settings a firmware relies on are checked one by one.
#   usage: service_unit_test.sh BUILD-DIR
set -uo pipefail
build=${1:?}
command -v systemd-analyze >/dev/null || { echo "skipped: needs systemd-analyze (Debian package systemd)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/service-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

root=$work/root
DESTDIR=$root cmake --install "$build" --component runtime >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: install"; exit 1; }
unit=$(cd "$root" && find . -name telvar.service -path '*/systemd/system/*' | sed 's|^\.||')
[ -n "$unit" ] || { echo "FAIL: no telvar.service installed"; exit 1; }
# What the router's root has anyway: the programs of the Exec lines and
# systemd's own targets.
mkdir -p "$root/bin" "$root/lib/systemd/system"
cp /bin/rm /bin/kill "$root/bin/"
cp /lib/systemd/system/*.target "$root/lib/systemd/system/"

verify() {  # verify UNIT-IN-ROOT: systemd-analyze's verdict, output in $work/verify.log
  systemd-analyze verify --man=no --root="$root" "$1" >"$work/verify.log" 2>&1 && ! [ -s "$work/verify.log" ]
}
if verify "$unit"; then ok "systemd-analyze verify accepts $unit"; else fail "verify: $(cat "$work/verify.log")"; fi

# The check is real: a unit with a wrong value and a missing program is refused.
sed -e 's/^Type=notify$/Type=notifies/' -e 's|^ExecStart=[^ ]*|ExecStart=/nonexistent/telvar|' \
  "$root$unit" >"$root${unit%.service}-broken.service"
if verify "${unit%.service}-broken.service"; then fail "a broken unit passed verify"; else ok "a broken unit is refused"; fi

setting() { sed -n "s/^$1=//p" "$root$unit"; }
sbin=$(cd "$root" && find . -name telvar -path '*/sbin/*' -type f | sed 's|^\.||')
expect() {  # expect WHAT GOT WANTED
  if [ "$2" == "$3" ]; then ok "$1"; else fail "$1: got [$2], wanted [$3]"; fi
}
expect "the daemon lies in sbin/, not bin/" \
  "$( [ -n "$sbin" ] && echo sbin)$(cd "$root" && find . -path '*/bin/telvar' -not -path '*/sbin/*')" sbin
expect "notify: it says when it is ready and pings the watchdog" "$(setting Type)" notify
expect "only the daemon itself speaks for the service" "$(setting NotifyAccess)" main
expect "the watchdog allows three pass intervals" "$(setting WatchdogSec)" 30min
expect "a stale pid file is removed before every start" "$(setting ExecStartPre)" "/bin/rm -f /run/telvar.pid"
expect "the publisher directory and the opt-ins come from the environment" "$(setting ExecStart)" \
  "$sbin -c \${TELVAR_PUBLISHER_DIR} --pseudonymize-key=\${TELVAR_PSEUDONYMIZE_KEY} --spread=\${TELVAR_SPREAD}"
expect "with defaults, the opt-ins off" "$(setting Environment)" "TELVAR_PUBLISHER_DIR=/tmp/media/nand/router-analytics
TELVAR_PSEUDONYMIZE_KEY= TELVAR_SPREAD=0"
envfile=$(setting EnvironmentFile)
expect "an optional environment file, installed" "$( [ -f "$root${envfile#-}" ] && echo "${envfile:0:1}")" "-"
expect "reload is SIGUSR1" "$(setting ExecReload)" "/bin/kill -USR1 \$MAINPID"
expect "restarted after a failure" "$(setting Restart)" on-failure

[ "$failures" -eq 0 ] && echo "all checks passed" && exit 0
echo "$failures checks failed"
exit 1
