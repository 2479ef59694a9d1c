#!/usr/bin/env bash
# Runs isles-bench and checks what it leaves: exit status 0, validation on with no messages, a
# CSV with the header and one row per measured frame, and a PNG of the asked size.
# Usage: bench-run.sh <isles-bench> <frames> <width> <height> <csv> <png> -- <bench options>
set -euo pipefail
bench="$1" frames="$2" width="$3" height="$4" csv="$5" png="$6"
shift 6
[ "$1" = "--" ] && shift
mkdir -p "$(dirname "$csv")" "$(dirname "$png")"
rm -f "$csv" "$png"

fail() { echo "bench-run: $*" >&2; exit 1; }

status=0
output="$("$bench" "$@")" || status=$?
echo "$output"
[ "$status" -eq 0 ] || fail "exit status $status from: $bench $*"
grep -q '; validation on$' <<<"$output" || fail "validation was not on"
grep -q '^validation messages: 0; refused calls: 0$' <<<"$output" || fail "messages reported"
grep -q "^frames: $frames measured" <<<"$output" || fail "not $frames measured frames"
grep -q '^GPU ms per pass (median): scene ' <<<"$output" || fail "no per-pass GPU times"
if [[ " $* " == *" --stats "* ]]; then
    grep -q '^pipeline statistics, last frame:' <<<"$output" || fail "no statistics table"
fi

[ -f "$csv" ] || fail "no CSV at $csv"
header='frame,cpu_ms,gpu_scene_ms,gpu_edges_ms,gpu_bright_ms,gpu_composite_ms,gpu_overlay_ms,wall_ms'
[ "$(head -n 1 "$csv")" = "$header" ] || fail "CSV header is '$(head -n 1 "$csv")'"
rows=$(($(wc -l <"$csv") - 1))
[ "$rows" -eq "$frames" ] || fail "CSV has $rows rows, expected $frames"
# Every row: the frame number, then seven non-negative numbers.
bad=$(tail -n +2 "$csv" | grep -Evc '^[0-9]+(,[0-9]+\.[0-9]{3}){7}$' || true)
[ "$bad" -eq 0 ] || fail "$bad malformed CSV row(s)"

[ -f "$png" ] || fail "no PNG at $png"
# The signature, then the IHDR chunk's width and height (big-endian) at bytes 16 to 23.
[ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "not a PNG"
read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
[ "$w" -eq "$width" ] && [ "$h" -eq "$height" ] || fail "PNG is ${w}x${h}, expected ${width}x${height}"
echo "bench-run: ok"
