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
bad=0
while IFS= read -r file; do
  if ! "$format" --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (clang-format -i $file)"
    bad=1
  fi
done < <(git ls-files '*.c' '*.cpp' '*.h' 2>/dev/null || find common daemon libshared platform sim fuzz tests -name '*.[ch]' -o -name '*.cpp')
exit $bad
