#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs each texture loader's fuzzer (or the
# ones named) for the given number of seconds, one after the other, in one process each.
# Seeds come from res/ and fuzz/seeds/ (small files of every kind, made by
# fuzz/make-seeds.sh); corpora, crash and slow-input files and logs go to fuzz-out/<fuzzer>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: scripts/fuzz.sh <seconds per fuzzer> [png] [dds]}"
shift
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(png dds)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

status=0
for kind in "${kinds[@]}"; do
    out="fuzz-out/$kind"
    mkdir -p "$out/corpus"
    cp -n res/*."$kind" fuzz/seeds/"$kind"/* "$out/corpus/" 2>/dev/null || true
    echo "fuzz: $kind for ${seconds}s" >&2
    if ! "build/fuzz/fuzz/isles_fuzz_$kind" "$out/corpus" \
        -dict="fuzz/$kind.dict" -max_len=400000 -rss_limit_mb=2560 \
        -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/" \
        >"$out/log.txt" 2>&1; then
        echo "fuzz: $kind FOUND A FAILURE; see $out/log.txt and $out/crash-*" >&2
        status=1
    fi
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$out/log.txt" |
        sed "s/^/fuzz: $kind /" >&2 || true
done
exit $status
