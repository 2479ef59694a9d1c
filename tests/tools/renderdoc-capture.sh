#!/usr/bin/env bash
# Captures a frame of the demo's window (run by the bench) under RenderDoc, as a user would: renderdoccmd
# starts it with the capture layer (which offers Vulkan 1.2 over lavapipe), F12 is held through
# xdotool until a present, and the converted capture must show the frame's five passes (scene,
# edges, bright areas, composite, GUI) with the layer's pass labels and the frame's own labels. Run under an X display (tests/with-display.sh).
# usage: renderdoc-capture.sh <isles-bench> <run directory> <work directory>
set -euo pipefail
tool=$1
run=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
ENABLE_VULKAN_RENDERDOC_CAPTURE=1 renderdoccmd capture -w -d "$run" -c "$work/isles" \
    "$tool" --window --frames 40 --warmup 1 >"$work/log.txt" 2>&1 &
app=$!
for _ in $(seq 1 120); do # frames start once the window is up and set up
    xdotool search --name '^Engine$' >/dev/null 2>&1 && break
    sleep 0.5
done
sleep 2
# RenderDoc reads the key's state at each present: hold it across one.
xdotool keydown F12
sleep 2
xdotool keyup F12
status=0
wait "$app" || status=$?
cat "$work/log.txt"
[ "$status" -eq 0 ] || { echo "the bench failed under RenderDoc ($status)"; exit 1; }
capture=$(ls "$work"/isles*.rdc 2>/dev/null | head -1)
[ -n "$capture" ] || { echo "no frame was captured"; exit 1; }
renderdoccmd convert -f "$capture" -o "$work/frame.xml" -c xml
passes=$(grep -c '<chunk[^>]*name="vkCmdBeginRendering' "$work/frame.xml" || true)
label() { grep -c "name=\"pLabelName\"[^>]*>$1<" "$work/frame.xml" || true; }
offscreen=$(label 'render target colour')
final=$(label 'back buffer')
echo "passes $passes, off-screen pass labels $offscreen, back-buffer pass labels $final"
[ "$passes" -eq 5 ] && [ "$offscreen" -eq 3 ] && [ "$final" -eq 2 ] || exit 1
for name in scene edges 'bright areas' composite overlay GUI; do
    [ "$(label "$name")" -ge 1 ] || { echo "no '$name' label in the capture"; exit 1; }
done
echo "labels: scene, edges, bright areas, composite, overlay, GUI"
