#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A caller built with a time_t width other than the library's is refused at
# build time: it does not compile against the library's header, and a caller
# compiled against a header of the other width (from another build of the
# library) does not link against this one.
#   usage: time_width_test.sh CC LIBRARY SOURCE-INCLUDE GENERATED-INCLUDE BITS OTHER-FLAGS [LINK-DIR...]
# BITS is the library's time_t width; OTHER-FLAGS the compiler flags that give
# the other width ("-" on a target that has only a 64-bit time_t).
set -uo pipefail
cc=$1 library=$2 src_include=$3 gen_include=$4 bits=$5 other_flags=$6
shift 6
link_dirs=()
for d in "$@"; do link_dirs+=("-Wl,-rpath-link,$d"); done
if [ "$bits" = 64 ]; then
  own_flags="-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64"
  other_bits=32
else
  own_flags="-D_FILE_OFFSET_BITS=64"
  other_bits=64
fi
# Where the library's time_t is already 64 bits without _TIME_BITS, the
# definition is accepted and changes nothing.

work=$(mktemp -d "${TMPDIR:-/tmp}/time-width.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$work/caller.c" <<'C'
#include <vantorshared/time_text.h>

int main(void) {
    char text[64];
    return cal_time_to_string((time_t)0, text) > 0 ? 0 : 1;
}
C
# The header another build of the library would have installed.
mkdir -p "$work/other/vantorshared"
sed "s/^#define VANTORSHARED_TIME_BITS .*/#define VANTORSHARED_TIME_BITS $other_bits/" \
  "$gen_include/vantorshared/time_abi.h" >"$work/other/vantorshared/time_abi.h"

build() {  # build NAME INCLUDE-FIRST FLAGS: compile and link the caller; output in $work/NAME.log
  local name=$1 first=$2 flags=$3
  # shellcheck disable=SC2086
  "$cc" $flags -I"$first" -I"$src_include" -I"$gen_include" -o "$work/$name" "$work/caller.c" \
    "$library" "${link_dirs[@]}" >"$work/$name.log" 2>&1
}

if build same "$gen_include" "$own_flags"; then
  ok "a caller with the library's width ($bits bits) builds"
else
  fail "a caller with the library's width does not build:"; cat "$work/same.log"
fi

if [ "$other_flags" != - ]; then
  if build other-width "$gen_include" "$other_flags"; then
    fail "a caller with a $other_bits-bit time_t compiled and linked against the $bits-bit library"
  elif grep -q "time_t width differs from libvantorshared" "$work/other-width.log"; then
    ok "a caller with a $other_bits-bit time_t does not compile against the library's header"
  else
    fail "a caller with a $other_bits-bit time_t failed for another reason:"; cat "$work/other-width.log"
  fi

  if build other-header "$work/other" "$other_flags"; then
    fail "a caller built against a $other_bits-bit header linked against the $bits-bit library"
  elif grep -q "vantorshared_time_bits_$other_bits" "$work/other-header.log"; then
    ok "a caller built against a $other_bits-bit header does not link against the $bits-bit library"
  else
    fail "a caller built against a $other_bits-bit header failed for another reason:"; cat "$work/other-header.log"
  fi
else
  # Only one width here: a header that claims the other one is refused.
  if build other-header "$work/other" "$own_flags"; then
    fail "a header claiming a $other_bits-bit time_t was accepted"
  elif grep -q "time_t width differs from libvantorshared" "$work/other-header.log"; then
    ok "a header claiming a $other_bits-bit time_t does not compile here"
  else
    fail "a header claiming a $other_bits-bit time_t failed for another reason:"; cat "$work/other-header.log"
  fi
fi

[ "$failures" -eq 0 ] && echo "all checks passed" && exit 0
echo "$failures checks failed"
exit 1
