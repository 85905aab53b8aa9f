#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole build installed into a prefix chosen at install time (DESTDIR
# unset) lands under that prefix, every file, and the service unit names its
# environment file and program where they were put.
#   usage: prefix_install_test.sh BUILD-DIR
set -uo pipefail
build=$(readlink -f "${1:?}")

work=$(mktemp -d "${TMPDIR:-/tmp}/prefix-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=$work/prefix
env -u DESTDIR cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: install"; exit 1; }
manifest=$build/install_manifest.txt
[ -s "$manifest" ] || { echo "FAIL: no install manifest"; exit 1; }
cp "$manifest" "$work/manifest"

outside=$(grep -v -F "$prefix/" "$work/manifest")
if [ -z "$outside" ]; then ok "all $(wc -l <"$work/manifest") files under the prefix"; else fail "installed outside $prefix: $outside"; fi
# What the install said it wrote, folders too, lies there as well.
said=$(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$work/install.log" | grep -v -F "$prefix/")
if [ -z "$said" ]; then ok "the install wrote nowhere else"; else fail "the install wrote outside $prefix: $said"; fi
if [ -z "$(find "$prefix" \( -type f -o -type l \) | grep -v -x -F -f "$work/manifest")" ]; then
  ok "nothing under the prefix beyond the manifest"; else fail "unlisted files under the prefix"; fi

unit=$(grep '/systemd/system/telvar.service$' "$work/manifest")
[ -n "$unit" ] || { echo "FAIL: no telvar.service installed"; exit 1; }
envfile=$(sed -n 's/^EnvironmentFile=-//p' "$unit")
program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
case $envfile in "$prefix"/*) ok "the environment file is under the prefix" ;; *) fail "environment file [$envfile]" ;; esac
if [ -f "$envfile" ] && grep -q -x -F "$envfile" "$work/manifest"; then ok "the unit's environment file was installed there";
else fail "the unit names [$envfile], which was not installed"; fi
if [ -x "$program" ] && grep -q -x -F "$program" "$work/manifest"; then ok "the unit's program was installed there";
else fail "the unit runs [$program], which was not installed"; fi

[ "$failures" -eq 0 ] && echo "all checks passed" && exit 0
echo "$failures checks failed"
exit 1
