#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test (unit, window, gpu, e2e,
# format). ISLES_BUILD=tested builds only the programs the chosen tests run. Window tests start their own Xvfb; GPU tests run on Mesa's software Vulkan with the
# validation layer on. Extra arguments go to ctest (for example -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${ISLES_PRESET:-default}"
scripts/setup.sh
cmake --preset "$preset" >/dev/null
if [[ "${ISLES_BUILD:-all}" == tested ]]; then
    # Only the programs the chosen tests run, with what they depend on (CI's sanitizer run).
    build_dir="build/$preset"
    tested_programs() { # paths in the build folder that the chosen tests' commands name
        ctest --preset "$preset" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p' | while read -r name; do
            grep -rhF "add_test([=[$name]=]" "$build_dir" --include=CTestTestfile.cmake
        done | tr ' "' '\n\n' | grep "/$build_dir/" | xargs -r -n1 basename | sort -u
    }
    mapfile -t targets < <(comm -12 <(tested_programs "$@") \
        <(cmake --build --preset "$preset" --target help 2>/dev/null |
            sed -n 's/^\([^ :]*\): .*/\1/p' | sort -u))
    cmake --build --preset "$preset" --target "${targets[@]}"
else
    cmake --build --preset "$preset"
fi
ctest --preset "$preset" "$@"
