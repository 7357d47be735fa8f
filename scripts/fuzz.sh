#!/usr/bin/env bash
# Fuzzes the state restore and the audio path with libFuzzer, ASan and UBSan.
# Usage: scripts/fuzz.sh [SECONDS]   (per target, default 60)
# Builds with clang in build-fuzz (CMake preset fuzz), runs each target on a working corpus
# in build-fuzz/corpus/<target> seeded from fuzz/corpus/<target>, and exits non-zero on any
# finding (crash, sanitizer report, broken invariant, leak, timeout); the input that
# triggered it is written to build-fuzz/findings/<target>/. Replay one with
#   build-fuzz/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: scripts/fuzz.sh [SECONDS]  (seconds per target, default 60)" >&2
    exit 2
fi

bash scripts/deps.sh build clang libclang-rt-14-dev

export CCACHE_BASEDIR="$PWD"
build=build-fuzz
targets=(state_fuzzer process_fuzzer)

# The fuzz preset configures $build.
cmake --preset fuzz
cmake --build --preset fuzz -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    log="$build/$target.log"
    mkdir -p "$corpus" "$findings"

    # A state parses in milliseconds, so a few seconds already means a hang; one audio
    # input may run a few seconds of audio through the sanitised build.
    timeout=10
    [ "$target" = process_fuzzer ] && timeout=120
    options=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 -print_final_stats=1
             -artifact_prefix="$findings/")
    [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")

    echo "== $target: ${seconds} s (log: $log)"
    # New inputs go to the first folder; the committed seeds are only read.
    if "$build/fuzz/$target" "${options[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
        grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
        echo "   corpus: $(find "$corpus" -type f | wc -l) inputs, no finding"
    else
        status=1
        echo "!! $target reported a finding:"
        grep -E 'ERROR: |invariant broken|runtime error|Test unit written' "$log" | head -n 20 || tail -n 40 "$log"
    fi
done

if [ "$status" -ne 0 ]; then
    echo "Fuzzing found problems; inputs are in $build/findings/." >&2
fi
exit "$status"
