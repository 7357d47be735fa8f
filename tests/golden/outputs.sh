#!/usr/bin/env bash
# Produces every output a user or host sees from generated material, then compares their
# SHA-256 sums with expected.sha256 beside this script. A change of behaviour shows as a
# changed sum; when the change is meant, rerun with --update and commit the new sums.
#   outputs.sh CLI DUMP WORKDIR [--update]
set -euo pipefail
cli="$1" dump="$2" work="$3" mode="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"

# The editor pictures come from JUCE's text rasteriser, so the sums hold only for the JUCE they
# were recorded with. ctest says which JUCE the build uses; exit status 77 is its "skipped".
recorded_juce=7.0.5
if [ -n "${VELMORA_JUCE_VERSION:-}" ] && [ "$VELMORA_JUCE_VERSION" != "$recorded_juce" ]; then
    if [ "$mode" = "--update" ]; then
        echo "not recording sums made with JUCE $VELMORA_JUCE_VERSION: expected.sha256 holds Debian's JUCE $recorded_juce" >&2
        exit 1
    fi
    echo "golden.outputs skipped: expected.sha256 was recorded with Debian's JUCE $recorded_juce and this build uses JUCE $VELMORA_JUCE_VERSION, which draws text differently"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"

"$dump" host >/dev/null

"$cli" demo demo.wav --seconds 12 >/dev/null
"$cli" demo short.wav --seconds 3 >/dev/null
sox -R -n -r 44100 -c 1 -b 24 sub.wav synth 6 sine 45 gain -6 2>/dev/null
sox -R -n -r 96000 -c 2 -b 16 pink.wav synth 5 pinknoise gain -14 2>/dev/null

for target in mix bass kick drums; do
    "$cli" analyse demo.wav --target "$target" > "analyse-demo-$target.txt"
    "$cli" analyse demo.wav --target "$target" --json > "analyse-demo-$target.json"
done
"$cli" analyse short.wav sub.wav pink.wav > analyse-several.txt
"$cli" analyse short.wav sub.wav pink.wav --json > analyse-several.json

"$cli" render demo.wav render-defaults.wav >/dev/null
"$cli" render demo.wav render-set.wav --mud 70 --tightness 40 --focus 20 --mix 80 --output-gain -3 >/dev/null
"$cli" render demo.wav render-applied.wav --target bass --apply-suggestion > render-applied.txt
"$cli" render sub.wav render-sub-applied.wav --apply-suggestion > render-sub-applied.txt
"$cli" render pink.wav render-pink.wav --mud 100 >/dev/null
"$cli" snapshot demo.wav snapshot-demo.png >/dev/null
"$cli" snapshot sub.wav snapshot-sub.png --target kick >/dev/null
"$cli" plot demo.wav plot-demo.png >/dev/null
"$cli" analyse sub.wav --plot plot-sub.png --width 1280 --height 720 --target kick >/dev/null

find . -type f ! -name '*.sha256' -printf '%P\n' | LC_ALL=C sort | xargs sha256sum > actual.sha256

if [ "$mode" = "--update" ]; then
    cp actual.sha256 "$here/expected.sha256"
    echo "updated $here/expected.sha256"
    exit 0
fi

if diff -u "$here/expected.sha256" actual.sha256; then
    echo "all $(wc -l < actual.sha256) outputs identical"
else
    echo "outputs differ from expected.sha256 (files kept in $work)" >&2
    exit 1
fi
