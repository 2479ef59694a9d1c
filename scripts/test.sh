#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test (unit, window, gpu, e2e,
# format). Window tests start their own Xvfb; GPU tests run on Mesa's software Vulkan with the
# validation layer on. Extra arguments go to ctest (for example -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${ISLES_PRESET:-default}"
scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" "$@"
