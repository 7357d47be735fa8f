#!/usr/bin/env bash
# Builds everything and runs the whole suite through ctest, three times: a Release build,
# an AddressSanitizer + UndefinedBehaviorSanitizer build and a ThreadSanitizer build; then
# fuzzes each libFuzzer target for 60 s from its checked-in seeds (scripts/fuzz.sh --fresh).
# The sanitizer builds leave out the checks that load the built bundle into a host process
# (tools/CMakeLists.txt says why). Installs any missing build, test or fuzzing package first.
# Name stages to run only those:
#   bash scripts/test.sh release asan tsan fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(release asan tsan fuzz)
fuzz_seconds=60

groups=(build test)
for stage in "${stages[@]}"; do
    if [ "$stage" = fuzz ]; then groups+=(fuzz); fi
done
bash scripts/deps.sh "${groups[@]}"

export CCACHE_BASEDIR="$PWD"
jobs="$(nproc)"

# Each stage is a preset in CMakePresets.json (build dirs build/, build-asan/, build-tsan/);
# the presets also carry the sanitizer runtime options, for the build's test discovery and
# for ctest.
run_stage() {
    local name="$1" preset="$2"
    local start=$SECONDS
    echo "=== $name: configure and build (preset $preset)"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j"$jobs"
    echo "=== $name: test"
    ctest --preset "$preset" --output-on-failure --no-tests=error -j"$jobs"
    echo "=== $name: done in $((SECONDS - start)) s"
}

# A scratch copy of the seeds each time: the checked-in corpus is never written, and a corpus
# grown by earlier local runs cannot eat into the time.
run_fuzz() {
    local start=$SECONDS
    echo "=== fuzzing: build (preset fuzz) and ${fuzz_seconds} s per target"
    bash scripts/fuzz.sh --fresh "$fuzz_seconds"
    echo "=== fuzzing: done in $((SECONDS - start)) s"
}

for stage in "${stages[@]}"; do
    case "$stage" in
        release) run_stage release release ;;
        asan) run_stage "address+undefined sanitizers" asan ;;
        tsan) run_stage "thread sanitizer" tsan ;;
        fuzz) run_fuzz ;;
        *) echo "unknown stage '$stage' (release, asan, tsan, fuzz)" >&2; exit 2 ;;
    esac
done
