#!/usr/bin/env bash
# Takes the README's two screenshots of the demo under a private Xvfb server, flying the camera
# with real key presses: docs/start.png at the start view, docs/overview.png from above and
# behind the three islands. Needs a build (scripts/run.sh or scripts/test.sh makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
docs=$(pwd)/docs
cd build/default/run
export ISLES_ALLOW_SOFTWARE_ADAPTER=1 ISLES_NO_DIALOGS=1
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -s "$docs" <<'SCRIPT'
set -eu
docs=$1
./isles &
demo=$!
window=""
until [ -n "$window" ]; do
    sleep 0.5
    window=$(xdotool search --pid "$demo" --name '^Engine$' 2>/dev/null | head -n 1 || true)
done
hold() { # keys, seconds: the camera moves by its speed times the time held
    for k in $1; do xdotool keydown "$k"; done
    sleep "$2"
    for k in $1; do xdotool keyup "$k"; done
}
sleep 12
import -window "$window" "$docs/start.png"
hold "e d" 11   # up and to the right, over the first island
hold "Down" 1.2 # look down on the three (the far plane is 200 units away)
sleep 4
import -window "$window" "$docs/overview.png"
xdotool keydown Escape
wait "$demo"
xdotool keyup Escape
SCRIPT
echo "wrote $docs/start.png and $docs/overview.png"
