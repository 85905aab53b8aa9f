# Helpers of the daemon's scenario tests: each test copies the default
# scenario, changes what it needs, runs the real daemon in the simulated
# router and reads what the run left behind.
# Sourced with: BUILD (build directory) and DAEMON (the telvar binary) set.
set -uo pipefail

SRC=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)

if [ "$(id -u)" -ne 0 ] || ! unshare --mount --net --pid --fork true 2>/dev/null; then
  echo "skipped: needs root and unshare"
  exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/telvar-scenario.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }

# new_scenario NAME [BASE]: a copy of the scenario BASE (default: default);
# prints its directory.
new_scenario() {
  local dir=$WORK/$1
  cp -a "$SRC/sim/scenarios/${2:-default}" "$dir"
  echo "$dir"
}

# run_scenario DIR PASSES [-- DAEMON-ARGS]: runs it; the results are in DIR.out.
# Every document a subscriber of the broker received is held to the schema of
# its category: one that does not validate, or an unknown category, fails.
run_scenario() {
  local dir=$1 passes=$2; shift 2
  "$SRC/sim/simulate" --quiet --build "$BUILD" --daemon "$DAEMON" --scenario "$dir" --passes "$passes" \
    --out "$dir.out" "$@" >"$dir.sim.txt" 2>&1
  echo $? >"$dir.status"
  validate_received "$dir"
  validate_status "$dir"
}

validate_received() {
  local received=$1.out/received.txt report
  [ -s "$received" ] || return 0
  if report=$(/usr/bin/python3 "$SRC/tests/sim/validate_documents.py" "$SRC/schemas" "$received" 2>&1); then
    pass "$(basename "$1"): every received document matches its schema"
  else
    fail "$(basename "$1"): documents off their schema:"$'\n'"$report"
  fi
}

# The self-status the run left, when there is one, against its schema.
validate_status() {
  local status=$1.out/root/tmp/telvar_dir/status.json report
  [ -f "$status" ] || return 0
  if report=$(/usr/bin/python3 - "$SRC/schemas/status.schema.json" "$status" 2>&1 <<'PY'
import json, sys
from jsonschema import Draft202012Validator
schema = json.load(open(sys.argv[1]))
errors = [e.message for e in Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2])))]
print("\n".join(errors[:5]))
sys.exit(1 if errors else 0)
PY
  ); then
    pass "$(basename "$1"): status.json matches its schema"
  else
    fail "$(basename "$1"): status.json off its schema:"$'\n'"$report"
  fi
}

# set_policy DIR PYTHON-STATEMENT: edits the scenario's policy as the dict p.
set_policy() {
  python3 - "$1/files/tmp/media/nand/router-analytics/ZAD_Policy.json" "$2" <<'PY'
import json, sys
path, stmt = sys.argv[1], sys.argv[2]
p = json.load(open(path))
exec(stmt)
json.dump(p, open(path, "w"), indent=2)
PY
}

runlog() { cat "$1.out/root/tmp/router-analytics/ra_run_log" 2>/dev/null; }
console() { cat "$1.out/console.txt" 2>/dev/null; }

# expect WHAT TEXT-OR-COUNT COMMAND...: checks the output of a command.
expect_contains() {  # expect_contains WHAT NEEDLE TEXT
  if [[ $3 == *"$2"* ]]; then pass "$1"; else fail "$1: no \"$2\""; fi
}
expect_lacks() {
  if [[ $3 == *"$2"* ]]; then fail "$1: unexpected \"$2\""; else pass "$1"; fi
}
count_of() { grep -c -F -- "$1" <<<"$2" || true; }
expect_count() {  # expect_count WHAT NEEDLE N TEXT
  local n; n=$(count_of "$2" "$4")
  if [ "$n" -eq "$3" ]; then pass "$1"; else fail "$1: \"$2\" seen $n times, wanted $3"; fi
}
expect_eq() {
  if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: got [$2], wanted [$3]"; fi
}

finish() {
  if [ "$FAILURES" -eq 0 ]; then echo "all checks passed"; exit 0; fi
  echo "$FAILURES checks failed"
  exit 1
}
