#!/usr/bin/env bash
# Builds and runs the soak tests (CTest label `soak`, which the default test presets leave out):
# the real demo for many frames under Xvfb, flown, resized, maximised, minimised, restored,
# losing focus during mouse look and toggling its checkbox, with core and synchronization
# validation on and its resident memory watched.
#
#   scripts/soak.sh                  10000 frames (or ISLES_SOAK_FRAMES)
#   scripts/soak.sh --frames 300     a short run
#   ISLES_PRESET=asan-ubsan scripts/soak.sh --frames 300   the same under ASan, UBSan, LSan
#
# Other arguments go to ctest. The run directory, the layer's log and memory.csv (RSS per round)
# stay in build/<preset>/tests/soak/runs/soak.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${ISLES_PRESET:-default}"
case "$preset" in
default) tests=soak ;;
asan-ubsan) tests=soak-asan-ubsan ;;
*) echo "soak: no soak test preset for '$preset' (default or asan-ubsan)" >&2; exit 2 ;;
esac
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --frames) export ISLES_SOAK_FRAMES="$2"; shift 2 ;;
    --frames=*) export ISLES_SOAK_FRAMES="${1#--frames=}"; shift ;;
    *) args+=("$1"); shift ;;
    esac
done
scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$tests" "${args[@]}"
