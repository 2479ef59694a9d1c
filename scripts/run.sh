#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its run directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
cd build/default/run
if [ ! -x ./isles ]; then
    echo "isles: the demo program is not built yet. To see the island scene, render it offscreen:" >&2
    echo "  (cd build/default/run && ../tools/capture/isles_capture --out ../capture)" >&2
    echo "and look at build/default/capture/*.png; scripts/test.sh runs the tests." >&2
    exit 1
fi
exec ./isles "$@"
