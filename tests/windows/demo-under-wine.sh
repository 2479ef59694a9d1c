#!/usr/bin/env bash
# isles.exe under Wine, run as a Windows user runs it: started in its run directory (a copy made
# of links), in a window on the test's X server. Its first frames must show the islands and the
# overlay, and it must end with status 0 on a tap of Escape and on a close request (WM_CLOSE, as
# the window's close button sends), saving the GUI layout.
# Usage: demo-under-wine.sh <wine-run.sh> <run dir> <close-window.exe> <work dir>
set -euo pipefail
wine_run=$1 run_dir=$2 closer=$3 work=$4
start_limit=90 # seconds: Wine's start and the first frames on the software driver
exit_limit=30

# A failed case must not leave the program running: it holds the test's output open. Under
# set -e a failed kill (the program has ended) would become the script's status.
demo_pid=""
trap 'if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; fi' EXIT

fail() {
    echo "demo-under-wine: $*" >&2
    [ -f "${dir:-}/stderr.txt" ] && sed 's/^/  isles.exe: /' "$dir/stderr.txt" >&2
    exit 1
}

# count <png> <x0> <y0> <x1> <y1> <awk condition on r, g, b>: the pixels of the rectangle for
# which the condition holds.
count() {
    convert "$1" -crop "$(($4 - $2))x$(($5 - $3))+$2+$3" +repage -depth 8 txt:- |
        awk -F'[(),]+' "NR > 1 { r = \$3; g = \$4; b = \$5; if ($6) n++ } END { print n + 0 }"
}
# The colours, as the Linux end-to-end tests judge them: the GUI window's blue title bar and
# the islands' lit, pink-to-magenta tops.
title_blue='b > 100 && r < 90 && b > r + 40'
island_top='r > 120 && b > 80 && r > g + 40'
# The title bar of the GUI's default window, and the first two islands right of the centre: at
# the start view solid tops fill 9,000 to 10,500 pixels of that region.
overlay_shown() { [ "$(count "$1" 64 62 456 76 "$title_blue")" -gt $(((456 - 64) * (76 - 62) / 2)) ]; }
islands_shown() { [ "$(count "$1" 600 250 1190 520 "$island_top")" -gt 6000 ]; }

# Waits for the process to end; sets $status to its exit status, or to nothing when it still
# runs.
wait_for_exit() {
    local pid=$1 limit=$2
    status=""
    for _ in $(seq 1 $((limit * 5))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" && status=0 || status=$?
            return
        fi
        sleep 0.2
    done
}

# run_case <name> <how to end: escape|close>
run_case() {
    local name=$1 how=$2 pid window="" shot status
    dir="$work/$name"
    rm -rf "$dir"
    mkdir -p "$dir"
    cp -rs "$run_dir/." "$dir/"
    rm -f "$dir/imgui.ini"
    (cd "$dir" && exec "$wine_run" ./isles.exe 2>"$dir/stderr.txt") &
    pid=$!
    demo_pid=$pid
    for _ in $(seq 1 $((start_limit * 2))); do
        window=$(xdotool search --all --pid "$pid" --name '^Engine$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || fail "$name: isles.exe ended before its window appeared"
        sleep 0.5
    done
    [ -n "$window" ] || fail "$name: no window titled Engine within ${start_limit} s"

    local end=$((SECONDS + start_limit)) n=0
    while :; do
        shot="$dir/shot$n.png"
        n=$((n + 1))
        if import -window "$window" "$shot" 2>/dev/null && overlay_shown "$shot" &&
            islands_shown "$shot"; then
            break
        fi
        [ "$SECONDS" -lt "$end" ] || fail "$name: no islands and overlay within ${start_limit} s (last: $shot)"
        kill -0 "$pid" 2>/dev/null || fail "$name: isles.exe ended while starting"
    done
    echo "demo-under-wine: $name: islands and overlay shown ($(identify -format '%wx%h' "$shot"), $shot)"

    case "$how" in
    escape) xdotool windowfocus --sync "$window" key Escape ;;
    close) "$wine_run" "$closer" Engine || fail "$name: the close request was not posted" ;;
    esac
    wait_for_exit "$pid" "$exit_limit"
    if [ -z "$status" ]; then
        kill "$pid" 2>/dev/null || true
        fail "$name: still running ${exit_limit} s after the $how request"
    fi
    [ "$status" -eq 0 ] || fail "$name: exit status $status after the $how request"
    [ -f "$dir/imgui.ini" ] || fail "$name: the GUI layout was not saved"
    if grep -qi 'validation' "$dir/stderr.txt"; then
        fail "$name: validation messages on stderr"
    fi
    echo "demo-under-wine: $name: status 0"
}

run_case escape escape
run_case close close
echo "demo-under-wine: ok"
