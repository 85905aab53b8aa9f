#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a C or C++ source of the project is not laid out as .clang-format
# says (Debian 12's clang-format 14; another version may disagree).
#   usage: check_format.sh [SOURCE-DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check_format: clang-format is not installed (scripts/install-deps.sh installs it)"
  exit 1
fi
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' 2>/dev/null ||
  find common daemon libshared platform sim fuzz tests -name '*.[ch]' -o -name '*.cpp')
[ ${#files[@]} -gt 0 ] || exit 0
# One run over every file: a process per file took half a minute.
if report=$("$format" --dry-run -Werror "${files[@]}" 2>&1); then exit 0; fi
named=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
if [ -z "$named" ]; then
  echo "check_format: $format failed:"; echo "$report" | head -20
  exit 1
fi
while IFS= read -r file; do echo "not formatted: $file (clang-format -i $file)"; done <<<"$named"
exit 1
