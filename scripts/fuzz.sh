#!/usr/bin/env bash
# Fuzzes the state restore and the audio path with libFuzzer, ASan and UBSan.
# Usage: scripts/fuzz.sh [--fresh] [SECONDS]   (per target, default 60)
# Builds with clang in build-fuzz (CMake preset fuzz) and runs each target on a working copy of
# its checked-in seeds, fuzz/corpus/<target>, which it never writes to: build-fuzz/corpus/<target>,
# which keeps what earlier runs found, or with --fresh a scratch folder holding only the seeds
# (what CI runs, so every run starts alike). Exits non-zero on any finding (crash, sanitizer
# report, broken invariant, leak, timeout, out of memory) and prints the path of the input that
# triggered it, kept in build-fuzz/findings/<target>/. Replay one with
#   build-fuzz/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: scripts/fuzz.sh [--fresh] [SECONDS]  (seconds per target, default 60)" >&2
    exit 2
}

fresh=0
seconds=60
for arg in "$@"; do
    case "$arg" in
        --fresh) fresh=1 ;;
        *) [[ "$arg" =~ ^[0-9]+$ ]] && [ "$arg" -gt 0 ] || usage; seconds="$arg" ;;
    esac
done

bash scripts/deps.sh build fuzz

export CCACHE_BASEDIR="$PWD"
build=build-fuzz
targets=(state_fuzzer process_fuzzer)

# The fuzz preset configures $build.
cmake --preset fuzz
cmake --build --preset fuzz -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Named explicitly: Debian's llvm-14 installs the symbolizer under a versioned name only.
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$symbolizer}"

if [ "$fresh" -eq 1 ]; then
    corpus_root="$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz.XXXXXX")"
    trap 'rm -rf "$corpus_root"' EXIT
else
    corpus_root="$build/corpus"
fi

# Runs one target in the background; its exit status lands in $build/<target>.rc.
fuzz_target() {
    local target="$1"
    local corpus="$corpus_root/$target"
    local findings="$PWD/$build/findings/$target"
    local log="$build/$target.log"
    mkdir -p "$corpus" "$findings"
    for seed in "fuzz/corpus/$target"/*; do
        [ -e "$corpus/${seed##*/}" ] || cp "$seed" "$corpus/"
    done

    # A state parses in milliseconds, so a few seconds already means a hang; one audio
    # input may run a few seconds of audio through the sanitised build.
    local unit_timeout=10
    [ "$target" = process_fuzzer ] && unit_timeout=120
    local options=(-max_total_time="$seconds" -timeout="$unit_timeout" -rss_limit_mb=4096
                   -print_final_stats=1 -artifact_prefix="$findings/")
    [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")

    echo "== $target: ${seconds} s from $(find "$corpus" -type f | wc -l) inputs (log: $log)"
    # libFuzzer stops itself; the outer limit only keeps a wedged process from holding CI.
    local rc=0
    timeout --signal=KILL $((seconds + unit_timeout + 300)) \
        "$build/fuzz/$target" "${options[@]}" "$corpus" >"$log" 2>&1 || rc=$?
    echo "$rc" >"$build/$target.rc"
}

# The targets share nothing, so they run side by side, as many at once as there are cores.
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$(nproc)" ]; then wait -n || true; running=$((running - 1)); fi
    rm -f "$build/$target.rc"
    fuzz_target "$target" &
    running=$((running + 1))
done
wait

status=0
for target in "${targets[@]}"; do
    corpus="$corpus_root/$target"
    log="$build/$target.log"
    rc="$(cat "$build/$target.rc" 2>/dev/null || echo 1)"
    if [ "$rc" -eq 0 ]; then
        echo "== $target:"
        awk '/^stat::number_of_executed_units:/ { n = $NF } /^stat::average_exec_per_sec:/ { r = $NF }
             /^stat::peak_rss_mb:/ { m = $NF }
             END { printf "   %s inputs run, %s/s, peak RSS %s MB\n", n, r, m }' "$log"
        echo "   corpus: $(find "$corpus" -type f | wc -l) inputs, no finding"
        continue
    fi

    status=1
    echo "!! $target reported a finding (exit status $rc); the end of its log:"
    tail -n 60 "$log" | sed 's/^/   | /'
    reproducer="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)"
    if [ -n "$reproducer" ]; then
        echo "!! $target reproducer: $reproducer"
        echo "   replay: $build/fuzz/$target '$reproducer'"
    else
        echo "!! $target wrote no input (killed, or failed before fuzzing); full log in $log"
    fi
done

if [ "$status" -ne 0 ]; then
    echo "Fuzzing found problems; inputs are in $build/findings/." >&2
fi
exit "$status"
