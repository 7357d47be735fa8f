#!/usr/bin/env bash
# Builds everything and runs the whole suite through ctest, three times: a Release build,
# an AddressSanitizer + UndefinedBehaviorSanitizer build and a ThreadSanitizer build.
# The sanitizer builds leave out the checks that load the built bundle into a host process
# (tools/CMakeLists.txt says why). Installs any missing build or test package first. Name
# stages to run only those:
#   bash scripts/test.sh release asan tsan
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build test

export CCACHE_BASEDIR="$PWD"
jobs="$(nproc)"
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(release asan tsan)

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

for stage in "${stages[@]}"; do
    case "$stage" in
        release) run_stage release release ;;
        asan) run_stage "address+undefined sanitizers" asan ;;
        tsan) run_stage "thread sanitizer" tsan ;;
        *) echo "unknown stage '$stage' (release, asan, tsan)" >&2; exit 2 ;;
    esac
done
