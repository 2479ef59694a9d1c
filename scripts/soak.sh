#!/usr/bin/env bash
# The soak and fault runs, one after the other; stops at the first that fails.
#
#   1. default build: the soak test (CTest label `soak`), the real demo for 10000 frames under
#      Xvfb, flown, resized, maximised, minimised, restored, losing focus during mouse look and
#      toggling its checkbox, with core and synchronization validation on and its resident
#      memory watched;
#   2. asan-ubsan build: the e2e tests (the demo as a user runs it, and the bad-input table);
#   3. asan-ubsan build: the same soak, shorter (the sanitized demo draws about a frame in two
#      seconds with synchronization validation), memory judged by LeakSanitizer.
#
#   scripts/soak.sh                        all three
#   scripts/soak.sh --frames 300           a shorter default soak (or ISLES_SOAK_FRAMES)
#   scripts/soak.sh --asan-frames 60       the sanitized soak's frames (default 300)
#   scripts/soak.sh --only default         just run 1; --only asan-ubsan: just 2 and 3
#
# Other arguments go to every ctest call. The run directory, the layer's log and memory.csv
# (RSS per round) stay in build/<preset>/tests/soak/runs/soak.
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${ISLES_SOAK_FRAMES:-10000}"
asanFrames=300
only="${ISLES_PRESET:-}"
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --frames) frames="$2"; shift 2 ;;
    --frames=*) frames="${1#--frames=}"; shift ;;
    --asan-frames) asanFrames="$2"; shift 2 ;;
    --asan-frames=*) asanFrames="${1#--asan-frames=}"; shift ;;
    --only) only="$2"; shift 2 ;;
    --only=*) only="${1#--only=}"; shift ;;
    *) args+=("$1"); shift ;;
    esac
done
case "$only" in
"" | default | asan-ubsan) ;;
*) echo "soak: --only takes default or asan-ubsan, not '$only'" >&2; exit 2 ;;
esac

scripts/setup.sh
build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}
step() {
    echo "== soak: $*" >&2
}

if [ "$only" != asan-ubsan ]; then
    build default
    step "default build, $frames frames"
    ISLES_SOAK_FRAMES="$frames" ctest --preset soak "${args[@]}"
fi
if [ "$only" != default ]; then
    build asan-ubsan
    step "asan-ubsan build, the e2e tests"
    ctest --preset asan-ubsan -L e2e "${args[@]}"
    step "asan-ubsan build, $asanFrames frames"
    ISLES_SOAK_FRAMES="$asanFrames" ctest --preset soak-asan-ubsan "${args[@]}"
fi
step "all passed"
