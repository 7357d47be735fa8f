#!/usr/bin/env bash
# Side-by-side benchmark of our LV2 against three peer EQs from Debian (x42-eq, Calf
# Equalizer 5 Band, LSP Parametric EQ x16): median ns per stereo frame at 64/256/1024/4096-frame
# blocks, our ratio to each, and peak RSS added per instance. Run on demand, never in CI.
#   bash scripts/bench-peers.sh [--reps N] [--seconds S] [--instances N]
# BUILD_DIR (default build) must be a Release build; it is configured if missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build test x42-plugins calf-plugins lsp-plugins-lv2

export CCACHE_BASEDIR="$PWD"
build_dir="${BUILD_DIR:-build}"
case "$build_dir" in /*) ;; *) build_dir="$PWD/$build_dir" ;; esac

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
fi
build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")"
if [ "$build_type" != "Release" ]; then
    echo "$build_dir is a '$build_type' build; timings need Release (set BUILD_DIR to a Release build directory)" >&2
    exit 1
fi
if grep -q '^VELMORA_BUILD_BENCH:BOOL=OFF' "$build_dir/CMakeCache.txt"; then
    echo "$build_dir was configured with VELMORA_BUILD_BENCH=OFF, which leaves out the peer host" >&2
    exit 1
fi
# Re-runs configure if this build directory predates the peer host.
cmake "$build_dir" >/dev/null

cmake --build "$build_dir" -j"$(nproc)" --target VelmoraTessaly_LV2 VelmoraPeerBench

bundle="$build_dir/VelmoraTessaly_artefacts/Release/LV2/Velmora Tessaly.lv2"
exec "$build_dir/bench/peers/VelmoraPeerBench" --bundle "$bundle" "$@"
