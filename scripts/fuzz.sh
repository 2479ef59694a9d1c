#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs each one (or the ones named: png dds
# spirv_stage input_layout model) for the given number of seconds, default 1800, one after the
# other, in one process each. A target's corpus starts from fuzz/seeds/ and its committed
# regression inputs, fuzz/regressions/<target>/. Corpora, crash, timeout and slow-input files
# and logs go to fuzz-out/<target>/. Exits non-zero when any target found a failure; minimise
# it (the fuzzer's -minimize_crash=1) and commit it under fuzz/regressions/<target>/, where
# the unit tests replay it. On a shared machine, run it under `nice -n 19`.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-1800}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(png dds spirv_stage input_layout model)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

status=0
for target in "${targets[@]}"; do
    # Inputs are capped at a few kilobytes, which holds every seed, so each run stays cheap.
    case "$target" in
    png) seeds=png dict=png max_len=4096 ;;
    dds) seeds=dds dict=dds max_len=4096 ;;
    spirv_stage | input_layout) seeds=spirv dict=spirv max_len=12288 ;;
    model) seeds=model dict=model max_len=16384 ;;
    *) echo "fuzz: unknown target '$target'" >&2 && exit 2 ;;
    esac
    out="fuzz-out/$target"
    mkdir -p "$out/corpus"
    cp -n fuzz/seeds/"$seeds"/* "$out/corpus/"
    if [ -d "fuzz/regressions/$target" ]; then
        cp -n fuzz/regressions/"$target"/* "$out/corpus/"
    fi
    echo "fuzz: $target for ${seconds}s" >&2
    if ! "build/fuzz/fuzz/isles_fuzz_$target" "$out/corpus" \
        -dict="fuzz/$dict.dict" -max_len="$max_len" -timeout=10 -rss_limit_mb=2560 \
        -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/" \
        >"$out/log.txt" 2>&1; then
        echo "fuzz: $target FOUND A FAILURE; see $out/log.txt and $out/{crash,timeout,oom}-*" >&2
        status=1
    fi
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$out/log.txt" |
        sed "s/^/fuzz: $target /" >&2 || true
done
exit $status
