#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its run directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
cd build/default/run
if [ ! -x ./isles ]; then
    echo "isles: the demo program is not built yet; run scripts/test.sh for the tests." >&2
    exit 1
fi
exec ./isles "$@"
