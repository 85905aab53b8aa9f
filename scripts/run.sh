#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the unmodified daemon in the simulated router (default scenario, on
# simulated time) and shows its run log, the files it wrote and the documents
# a subscriber of the MQTT broker received. Needs root (run it as root, or
# with sudo where there is one): the simulator makes namespaces and mounts;
# nothing touches the host.
#   PASSES=144 scripts/run.sh          a simulated day (default: 6 passes, one hour)
#   scripts/run.sh --scenario DIR      any other simulator option
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
# Only what sim/simulate runs: the daemon (with the library and the platform
# libraries it links) and the simulator's stand-ins, not every test. Keep in
# step with the files sim/simulate checks for.
echo "building the daemon and the simulator in build/"
cmake --build build --target telvar simclock simalloc simproc simclock-ctl dmquery usb-storage-writer \
  syscfg sysevent syseventd dmsim >build/run-build.log ||
  { cat build/run-build.log; echo "run: the build failed" >&2; exit 1; }
exec sim/simulate --passes "${PASSES:-6}" "$@"
