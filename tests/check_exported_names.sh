#!/bin/sh
# SPDX-License-Identifier: MIT
# The daemon exports its own getRelagentInformation and trimMacAddr, and the
# library binds every call of a function it defines to that definition: no
# dynamic relocation of the library names a function of its own, so no
# program that loads it can take its own calls over.
#   usage: check_exported_names.sh NM READELF LIBRARY DAEMON
set -u
nm=$1 readelf=$2 library=$3 daemon=$4
status=0
for name in getRelagentInformation trimMacAddr; do
  if ! "$nm" -D --defined-only "$daemon" | awk -v n="$name" '$3 == n && $2 == "T" { found = 1 } END { exit !found }'; then
    echo "FAIL: $daemon does not export $name"
    status=1
  fi
done
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
"$nm" -D --defined-only "$library" | awk '$2 ~ /^[TWi]$/ { sub(/@.*/, "", $3); print $3 }' | sort -u >"$work/defined"
"$readelf" -rW "$library" | awk 'NF >= 5 && $1 ~ /^[0-9a-f]+$/ { sub(/@.*/, "", $5); print $5 }' | sort -u >"$work/bound"
own=$(comm -12 "$work/defined" "$work/bound")
if [ -n "$own" ]; then
  echo "FAIL: the library's calls of its own functions are bound at run time:"
  echo "$own"
  status=1
fi
[ "$status" -eq 0 ] && echo "ok: the daemon exports its two names; the library binds its own calls"
exit $status
