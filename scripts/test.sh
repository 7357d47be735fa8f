#!/usr/bin/env bash
# Builds everything (plug-in, tests, host checks, benchmarks) and runs the whole suite
# through ctest. Installs any missing build or test package first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build test

export CCACHE_BASEDIR="$PWD"
jobs="$(nproc)"
build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs"
