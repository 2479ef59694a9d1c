#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: wine-run.sh <program.exe> [args...].
# CMake runs the Windows build's tests through it (CMAKE_CROSSCOMPILING_EMULATOR).
#
# - A private 64-bit Wine prefix, build/windows/wineprefix (ISLES_WINEPREFIX to choose another),
#   made on first use, one at a time.
# - Wine's own messages off (WINEDEBUG=-all unless set), no offer to install Wine's .NET or
#   HTML engines, no menu entries written to the desktop.
# - The build machine's Khronos validation layer, synchronization checks included, loaded under
#   Wine's Vulkan bridge (the Windows programs see no layer of their own: Debian has no Windows
#   build of it). It logs errors and warnings to standard output ("Validation Error: ...",
#   which the Windows tests fail on). ISLES_VALIDATION=0 leaves it out.
# - An X display: Wine's Vulkan bridge works through its X11 driver, so without one a private
#   Xvfb server runs for this command (tests/with-display.sh), and the command's Wine processes
#   end before it does. Run many programs under one display to share one Wine server: starting
#   a server and its desktop costs seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
    echo "usage: $0 <program.exe> [args...]" >&2
    exit 2
fi

export WINEPREFIX="${ISLES_WINEPREFIX:-$root/build/windows/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

if [ "${ISLES_VALIDATION:-1}" != 0 ] &&
    [ -e /usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json ]; then
    export VK_INSTANCE_LAYERS="VK_LAYER_KHRONOS_validation${VK_INSTANCE_LAYERS:+:$VK_INSTANCE_LAYERS}"
    export VK_LAYER_REPORT_FLAGS="${VK_LAYER_REPORT_FLAGS:-error,warn}"
    export VK_LAYER_ENABLES="${VK_LAYER_ENABLES:-VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT}"
fi

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    export ISLES_WINE_OWN_DISPLAY=1
    exec "$root/tests/with-display.sh" "$0" "$@"
fi

if [ ! -e "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -e "$WINEPREFIX/system.reg" ]; then
            echo "wine-run: making the Wine prefix $WINEPREFIX" >&2
            wineboot --init >/dev/null 2>&1 || true
            wineserver --wait
        fi
    ) 9>"$WINEPREFIX.lock"
fi

if [ "${ISLES_WINE_OWN_DISPLAY:-}" != 1 ]; then
    # The program keeps this process (its window's process id is this one's).
    exec wine "$@"
fi
status=0
wine "$@" || status=$?
# The display ends with this command: so must everything Wine started on it.
wineserver --wait
exit "$status"
