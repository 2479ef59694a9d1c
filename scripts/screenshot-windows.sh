#!/usr/bin/env bash
# Takes the README's picture of the Windows build, docs/windows.png: isles.exe at the start view
# under Wine, on a private Xvfb server, ended with Escape. Needs the Windows build
# (scripts/test-windows.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cd build/windows/run
export ISLES_ALLOW_SOFTWARE_ADAPTER=1 ISLES_NO_DIALOGS=1
export WINEPREFIX="${ISLES_WINEPREFIX:-$root/build/windows/wineprefix}"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" bash -s "$root" <<'SCRIPT'
set -eu
root=$1
"$root/scripts/wine-run.sh" ./isles.exe &
demo=$!
window=""
until [ -n "$window" ]; do
    sleep 0.5
    kill -0 "$demo"
    window=$(xdotool search --all --pid "$demo" --name '^Engine$' 2>/dev/null | head -n 1 || true)
done
sleep 15
import -window "$window" "$root/docs/windows.png"
xdotool key Escape
wait "$demo"
wineserver --wait
SCRIPT
echo "wrote $root/docs/windows.png"
