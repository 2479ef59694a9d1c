#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demo from its run directory.
#
# Without a hardware GPU it renders in software (Mesa's lavapipe). Without a display it runs
# the demo under a private Xvfb server for a few seconds, saves a screenshot with the overlay,
# ends the demo with Escape and prints where the picture is (ISLES_SHOT_SECONDS sets how long
# it runs first, ISLES_SHOT sets the picture's path).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target isles
cd build/default/run

# Vulkan device types other than a CPU one are hardware (discrete, integrated or virtual GPUs).
if ! vulkaninfo --summary 2>/dev/null | grep -Eq 'deviceType += PHYSICAL_DEVICE_TYPE_(DISCRETE|INTEGRATED|VIRTUAL)_GPU'; then
    echo "isles: no hardware GPU found: rendering in software (Mesa lavapipe), expect a few frames per second" >&2
    export ISLES_ALLOW_SOFTWARE_ADAPTER=1
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ./isles "$@"
fi

shot="${ISLES_SHOT:-$root/build/default/screenshot.png}"
seconds="${ISLES_SHOT_SECONDS:-15}"
echo "isles: no display: running the demo under Xvfb for ${seconds} s to take a screenshot" >&2
export ISLES_NO_DIALOGS=1
# The script given to xvfb-run: start the demo, wait for its window and some frames, capture
# the window, then hold Escape until the demo ends (it checks Escape once per frame).
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -s "$shot" "$seconds" <<'EOF'
set -u
shot=$1
seconds=$2
./isles &
demo=$!
window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --name '^Engine$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.2
done
if [ -z "$window" ]; then
    wait "$demo"
    echo "isles: the demo ended before its window appeared (status $?)" >&2
    exit 1
fi
sleep "$seconds"
import -window "$window" "$shot"
xdotool keydown Escape
status=0
for _ in $(seq 1 150); do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.2
done
xdotool keyup Escape
if kill -0 "$demo" 2>/dev/null; then
    echo "isles: the demo did not end after Escape; stopping it" >&2
    kill "$demo"
    status=1
fi
wait "$demo" || status=$?
exit "$status"
EOF
echo "isles: screenshot saved to $shot"
