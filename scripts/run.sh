#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the unmodified daemon in the simulated router (default scenario, on
# simulated time) and shows its run log, the files it wrote and the documents
# a subscriber of the MQTT broker received. Needs root: the simulator makes
# namespaces and mounts; nothing touches the host.
#   PASSES=144 scripts/run.sh          a simulated day (default: 6 passes, one hour)
#   scripts/run.sh --scenario DIR      any other simulator option
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build >/dev/null
exec sim/simulate --passes "${PASSES:-6}" "$@"
