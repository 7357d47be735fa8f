#!/usr/bin/env bash
# Builds everything against a JUCE source tree instead of Debian's JUCE 7.0.5 and runs the
# whole suite there. On demand only: CI does not run it.
#   scripts/juce8-check.sh JUCE-DIR [BUILD-DIR]    (BUILD-DIR defaults to build-juce8)
# The tree is used with add_subdirectory (CMake option VELMORA_JUCE_DIR); keep it outside this
# repository. A JUCE 8 build takes about four times as long as a JUCE 7 one: on a shared
# machine run it as `nice -n 15 bash scripts/juce8-check.sh ...`. Exits with ctest's status.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/juce8-check.sh JUCE-DIR [BUILD-DIR]" >&2
    exit 2
fi

juce="$(cd "$1" && pwd)"
cd "$(dirname "$0")/.."
build="${2:-build-juce8}"

header="$juce/modules/juce_core/system/juce_StandardHeader.h"
if [ ! -f "$juce/CMakeLists.txt" ] || [ ! -f "$header" ]; then
    echo "$juce is not a JUCE source tree (no CMakeLists.txt or modules/juce_core)" >&2
    exit 2
fi
case "$juce/" in
    "$PWD"/*) echo "keep the JUCE tree outside the repository, not in $juce" >&2; exit 2 ;;
esac
version="$(awk '/#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) / { v = v (v == "" ? "" : ".") $3 } END { print v }' "$header")"

# The same packages as the suite; JUCE's own Linux dependencies come with juce-modules-source.
bash scripts/deps.sh build test

export CCACHE_BASEDIR="$PWD"
start=$SECONDS
echo "=== JUCE $version from $juce: configure and build ($build)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_JUCE_DIR="$juce"
cmake --build "$build" -j"$(nproc)"
echo "=== built in $((SECONDS - start)) s; test"
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" || status=$?
# ctest names skipped tests but keeps their reasons in its log.
grep -h 'skipped: ' "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u || true
echo "=== JUCE $version: done in $((SECONDS - start)) s"
exit "$status"
