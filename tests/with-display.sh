#!/usr/bin/env bash
# Runs a command with an X display: the current one if set, else a private Xvfb server
# (1920x1080, 24-bit) that ends with the command. The server must not reset when its last
# client leaves: tests connect through short-lived tools (xdotool, vulkaninfo), and a client
# connecting during a reset is dropped, which reads as "no display".
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$@"
