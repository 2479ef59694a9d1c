#!/usr/bin/env bash
# Fails, listing the files, when a tracked C or C++ source is not clang-formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.c' | grep -v '^third_party/' || true)
[ ${#files[@]} -eq 0 ] && exit 0
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
if ! clang-format --dry-run --Werror "${existing[@]}" 2>/tmp/isles-format.$$; then
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/isles-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
    rm -f /tmp/isles-format.$$
    echo "run: clang-format -i <files>" >&2
    exit 1
fi
rm -f /tmp/isles-format.$$
