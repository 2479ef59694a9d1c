#!/usr/bin/env bash
# Every bad command line ends isles-bench with exit status 2 and a message naming the problem,
# before any frame is drawn. Run in the run directory.
# Usage: bench-bad-options.sh <isles-bench>
set -uo pipefail
bench="$1"
failures=0

# expect <fragment of the message> <arguments...>
expect() {
    local fragment="$1"
    shift
    local stderr status
    # A case that starts measuring frames instead of stopping would run for hours.
    stderr="$(timeout 60 "$bench" "$@" 2>&1 >/dev/null)"
    status=$?
    if [ "$status" -ne 2 ]; then
        echo "FAIL: '$*' exited $status, expected 2" >&2
        failures=$((failures + 1))
    elif ! grep -qF -- "$fragment" <<<"$stderr"; then
        echo "FAIL: '$*' said '$stderr', expected it to mention '$fragment'" >&2
        failures=$((failures + 1))
    else
        echo "ok: $* -> $(head -n 1 <<<"$stderr")"
    fi
}

expect "unknown option '--bogus'" --bogus
expect "unexpected argument 'frames'" frames
expect "--frames needs a value" --frames
expect "--frames: expected a whole number" --frames 0
expect "--frames: expected a whole number" --frames 2x
expect "--warmup: expected a whole number" --warmup -1
expect "--size: expected WIDTHxHEIGHT" --size 400
expect "--size: expected WIDTHxHEIGHT" --size 0x225
expect "--camera: expected start, overview or X,Y,Z,PITCH,YAW" --camera above
expect "--camera: expected start, overview or X,Y,Z,PITCH,YAW" --camera 1,2,3,4
expect "--hull: expected adaptive or a constant factor" --hull 0
expect "--validation: expected on or off" --validation yes
expect "--vsync acts on a window" --vsync on
expect "--hull and --plain cannot be combined" --plain --hull 4
expect "--plain takes no value" --plain=1
expect "no program file" --hull 63
expect "is not a run directory" --run-dir /
expect "--gpu 99: there are" --gpu 99

# Output files that cannot be written are refused before the first of a million frames.
outputs="$(mktemp -d)"
trap 'rm -rf "$outputs"' EXIT
mkdir "$outputs/folder"
mkfifo "$outputs/fifo.csv"
expect "--csv $outputs/folder: is a directory" --frames 1000000 --csv "$outputs/folder"
expect "--screenshot $outputs/folder: is a directory" --frames 1000000 --screenshot "$outputs/folder"
expect "--csv $outputs/missing/out.csv: cannot be made: its folder does not exist" \
    --frames 1000000 --csv "$outputs/missing/out.csv"
expect "--csv $outputs/fifo.csv: is a FIFO" --frames 1000000 --csv "$outputs/fifo.csv"
expect "--csv /proc/self/status: is a file the system makes up (in /proc or /sys), not a regular file" \
    --frames 1000000 --csv /proc/self/status
expect "--screenshot $outputs/fifo.csv: is a FIFO" --frames 1000000 --csv "$outputs/ok.csv" \
    --screenshot "$outputs/fifo.csv"
left="$(ls -A "$outputs" | tr '\n' ' ')"
if [ "$left" != "fifo.csv folder " ]; then
    echo "FAIL: the refused runs left files behind: $left" >&2
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
