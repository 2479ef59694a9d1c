#!/usr/bin/env bash
# A program built for Windows, run under Wine, draws the same headless picture as the same
# program built for Linux: both draw offscreen on the same software driver with the same
# arguments (each then given --screenshot), and their pictures' mean absolute difference per
# channel (0 to 255) must stay below a limit. Pictures may differ a little: the demo's islands
# animate with the wall-clock time since start and the overlay shows the frame rate; the limit
# is set from what two Linux runs differ by (README, "Windows").
# Usage: picture-matches-linux.sh <wine-run.sh> <program.exe> <Linux program> <limit>
#        <work dir> [arguments...]   (run in the Windows program's directory)
set -euo pipefail
wine_run=$1 windows_bench=$2 linux_bench=$3 limit=$4 work=$5
shift 5
frame=("$@")
name=$(basename "$linux_bench")

fail() { echo "picture-matches-linux: $*" >&2; exit 1; }

[ -x "$linux_bench" ] || fail "no Linux $name at $linux_bench (build the default preset)"
mkdir -p "$work"
rm -rf "$work/linux.png" "$work/windows.png" "$work/linux-run" "$work/windows-run"

# Each bench runs in a linked copy of its run directory without the GUI layout that earlier runs
# of the demo saved there, so both draw the overlay where a first start puts it.
fresh_copy() {
    mkdir "$2" && cp -rs "$(cd "$1" && pwd)"/. "$2"/ && rm -f "$2/imgui.ini"
}
fresh_copy "$(dirname "$linux_bench")" "$work/linux-run"
fresh_copy . "$work/windows-run"

(cd "$work/linux-run" && "$linux_bench" "${frame[@]}" --screenshot "$work/linux.png") ||
    fail "the Linux $name failed"
(cd "$work/windows-run" &&
    "$wine_run" "$windows_bench" "${frame[@]}" --screenshot "$work/windows.png") ||
    fail "$name.exe failed"
[ -f "$work/windows.png" ] || fail "$name.exe wrote no picture"
size=$(identify -format '%wx%h' "$work/windows.png")
[ "$size" = 1200x675 ] || fail "$name.exe's picture is $size, not 1200x675"

read -r r g b < <(convert "$work/linux.png" "$work/windows.png" -compose difference -composite \
    -format '%[fx:255*mean.r] %[fx:255*mean.g] %[fx:255*mean.b]\n' info:)
echo "picture-matches-linux: $name: mean absolute difference per channel: R $r, G $g, B $b (limit $limit)"
awk -v r="$r" -v g="$g" -v b="$b" -v l="$limit" 'BEGIN { exit !(r < l && g < l && b < l) }' ||
    fail "the pictures differ by more than $limit ($work/linux.png, $work/windows.png)"
echo "picture-matches-linux: ok"
