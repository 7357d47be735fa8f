#!/usr/bin/env bash
# Builds Release and installs the plug-in for the current user:
# VST3 into ~/.vst3, LV2 into ~/.lv2, the Standalone app into ~/.local/bin.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build

export CCACHE_BASEDIR="$PWD"
build=build-release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

artefacts="$build/VelmoraTessaly_artefacts/Release"
vst3_dir="$HOME/.vst3"
lv2_dir="$HOME/.lv2"
bin_dir="$HOME/.local/bin"
mkdir -p "$vst3_dir" "$lv2_dir" "$bin_dir"

rm -rf "$vst3_dir/Velmora Tessaly.vst3" "$lv2_dir/Velmora Tessaly.lv2"
cp -R "$artefacts/VST3/Velmora Tessaly.vst3" "$vst3_dir/"
cp -R "$artefacts/LV2/Velmora Tessaly.lv2" "$lv2_dir/"
install -m 755 "$artefacts/Standalone/Velmora Tessaly" "$bin_dir/velmora-tessaly"
install -m 755 "$build/tools/cli/velmora-tessaly-cli" "$bin_dir/velmora-tessaly-cli"

cat <<MSG

Installed Velmora Tessaly:
  VST3        $vst3_dir/Velmora Tessaly.vst3
  LV2         $lv2_dir/Velmora Tessaly.lv2
  Standalone  $bin_dir/velmora-tessaly
  CLI         $bin_dir/velmora-tessaly-cli   (analyse, render, snapshot: see tools/cli/README.md)

Load it in a host: rescan plug-ins in Ardour, Reaper, Bitwig or Carla (they search ~/.vst3 and
~/.lv2 by default) and insert "Velmora Tessaly" (by Velmora) on a stereo track or bus.

A first look without a host: the analysis of a demo signal the tool generates.
MSG

demo_dir="$(mktemp -d)"
trap 'rm -rf "$demo_dir"' EXIT
"$bin_dir/velmora-tessaly-cli" demo "$demo_dir/demo.wav"
"$bin_dir/velmora-tessaly-cli" analyse "$demo_dir/demo.wav"
