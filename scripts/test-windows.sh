#!/usr/bin/env bash
# Builds the Windows target and runs its tests under Wine, in one command from a fresh clone:
# installs what is missing and builds the Windows libraries once (scripts/setup.sh --windows),
# builds the Linux isles-shaderc (the Windows build's shaders are compiled on this machine),
# isles-bench and isles-hello (their pictures are the references for the Windows ones),
# cross-builds the `windows` preset and runs the tests labelled `windows` through Wine under one
# private X display.
# Extra arguments go to ctest (for example -R gpu).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows
cmake --preset default >/dev/null
cmake --build --preset default --target isles-shaderc isles-bench isles-hello
cmake --preset windows >/dev/null
cmake --build --preset windows

# One display and one Wine server for all the tests: starting Wine's server and desktop costs
# seconds, so each test would pay it again under a display of its own.
export WINEPREFIX="${ISLES_WINEPREFIX:-$(pwd)/build/windows/wineprefix}"
status=0
tests/with-display.sh bash -c 'ctest --preset windows "$@"; status=$?; wineserver --kill; exit $status' \
    ctest "$@" || status=$?
exit "$status"
