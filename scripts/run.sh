#!/usr/bin/env bash
# Brings up the platform stand-ins of a simulated router in a scratch folder
# and shows data-model, store and event reads made through them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-run.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() { for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.05; done; echo "timed out waiting for $1" >&2; exit 1; }

export SYSCFG_STORE=$work/syscfg/syscfg.db SYSCFG_NVRAM=$work/nvram/syscfg.db
export CCSP_BUS_CONFIG=$work/ccsp_msg.cfg
export SYSEVENT_PORT=$(( 30000 + $$ % 20000 ))
bin=build/platform

dbus-daemon --config-file=$bin/ccsp/bus.conf --address="unix:path=$work/bus" --nofork --nopidfile 2>/dev/null &
pids+=($!)
wait_for "$work/bus"
echo "unix:path=$work/bus" > "$CCSP_BUS_CONFIG"
$bin/ccsp/dmsim --fixture sim/scenarios/default/datamodel.dm --config "$CCSP_BUS_CONFIG" --ready-file "$work/dm.ready" &
pids+=($!)
$bin/sysevent/syseventd -p "$SYSEVENT_PORT" --ready-file "$work/ev.ready" &
pids+=($!)
wait_for "$work/dm.ready"
wait_for "$work/ev.ready"

$bin/syscfg/syscfg set RA_enable 1
$bin/syscfg/syscfg commit
$bin/sysevent/sysevent set current_wan_state up

echo "== data model, read through libvantorshared"
build/sim/dmquery get Device.DeviceInfo.ModelName Device.DeviceInfo.SerialNumber \
  Device.WiFi.Radio.1.Channel eRT.Device.WiFi.SSID.1.SSID
echo "Device.Hosts.Host. instances: $(build/sim/dmquery ids Device.Hosts.Host.)"
echo "== configuration store"
echo "RA_enable=$($bin/syscfg/syscfg get RA_enable)"
echo "== event values"
echo "current_wan_state=$($bin/sysevent/sysevent get current_wan_state)"
