#!/usr/bin/env bash
# Builds Release and installs the plug-in for the current user: VST3 into ~/.vst3, LV2 into
# ~/.lv2, the Standalone app and velmora-tessaly-cli into a folder on PATH: /usr/local/bin for
# root (whose PATH on Debian has no ~/.local/bin), ~/.local/bin for everyone else.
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
if [ "$(id -u)" -eq 0 ]; then
    bin_dir=/usr/local/bin
else
    bin_dir="$HOME/.local/bin"
fi
mkdir -p "$vst3_dir" "$lv2_dir" "$bin_dir"

rm -rf "$vst3_dir/Velmora Tessaly.vst3" "$lv2_dir/Velmora Tessaly.lv2"
cp -R "$artefacts/VST3/Velmora Tessaly.vst3" "$vst3_dir/"
cp -R "$artefacts/LV2/Velmora Tessaly.lv2" "$lv2_dir/"
install -m 755 "$artefacts/Standalone/Velmora Tessaly" "$bin_dir/velmora-tessaly"
install -m 755 "$build/tools/cli/velmora-tessaly-cli" "$bin_dir/velmora-tessaly-cli"

# The Python module, where Debian's python3 looks: its dist-packages under /usr/local for root,
# the user's site-packages otherwise.
python=/usr/bin/python3
if [ "$(id -u)" -eq 0 ]; then
    py_dir="$("$python" -c 'import sys; print(f"/usr/local/lib/python3.{sys.version_info.minor}/dist-packages")')"
else
    py_dir="$("$python" -c 'import site; print(site.getusersitepackages())')"
fi
mkdir -p "$py_dir"
rm -rf "$py_dir/velmora"
cp -R "$build/python/package/velmora" "$py_dir/"

cat <<MSG

Installed Velmora Tessaly:
  VST3        $vst3_dir/Velmora Tessaly.vst3
  LV2         $lv2_dir/Velmora Tessaly.lv2
  Standalone  $bin_dir/velmora-tessaly
  CLI         $bin_dir/velmora-tessaly-cli   (analyse, render, snapshot, demo: see cli/README.md)
  Python      $py_dir/velmora   (/usr/bin/python3: import velmora; see python/README.md)

Load it in a host: rescan plug-ins in Ardour, Reaper, Bitwig or Carla (they search ~/.vst3 and
~/.lv2 by default) and insert "Velmora Tessaly" (by Velmora) on a stereo track or bus.

A first look without a host: the analysis of a demo signal the tool generates.
MSG

demo_dir="$(mktemp -d)"
trap 'rm -rf "$demo_dir"' EXIT
"$bin_dir/velmora-tessaly-cli" demo "$demo_dir/demo.wav"
"$bin_dir/velmora-tessaly-cli" analyse "$demo_dir/demo.wav"

# A login shell adds ~/.local/bin to PATH only if the folder existed when it started.
case ":$PATH:" in
    *":$bin_dir:"*)
        echo
        echo "Run it from anywhere as: velmora-tessaly-cli help" ;;
    *)
        cat <<MSG

$bin_dir is not on your PATH, so typing velmora-tessaly-cli alone will not find it yet.
Run it as $bin_dir/velmora-tessaly-cli, or add the folder to PATH for new shells:
  echo 'export PATH="$bin_dir:\$PATH"' >> ~/.profile
then log out and in again (or run: export PATH="$bin_dir:\$PATH").
MSG
        ;;
esac
