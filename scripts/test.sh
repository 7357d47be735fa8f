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

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

run_stage() {
    local name="$1" dir="$2"
    shift 2
    local start=$SECONDS
    echo "=== $name: configure and build ($dir)"
    cmake -S . -B "$dir" "$@"
    cmake --build "$dir" -j"$jobs"
    echo "=== $name: test"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs"
    echo "=== $name: done in $((SECONDS - start)) s"
}

for stage in "${stages[@]}"; do
    case "$stage" in
        release) run_stage release build -DCMAKE_BUILD_TYPE=Release ;;
        asan) run_stage "address+undefined sanitizers" build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                  -DVELMORA_SANITIZE=address -DVELMORA_BUILD_BENCH=OFF ;;
        tsan) run_stage "thread sanitizer" build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                  -DVELMORA_SANITIZE=thread -DVELMORA_BUILD_BENCH=OFF ;;
        *) echo "unknown stage '$stage' (release, asan, tsan)" >&2; exit 2 ;;
    esac
done
