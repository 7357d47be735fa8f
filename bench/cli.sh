#!/usr/bin/env bash
# Whole-process figures of velmora-tessaly-cli: real-time factor per core of decoding plus
# analysis (audio seconds / CPU seconds) for WAV, FLAC, MP3 and Ogg Vorbis, a batch on two
# workers against one, and peak memory for a 60-minute file and a 600 s demo. Medians of
# RUNS runs (default 5); these machines are shared, so quote medians and ratios.
#   bash bench/cli.sh CLI [RUNS]
# Needs ffmpeg, sox and GNU time (/usr/bin/time). Goals: >= 300x for WAV and FLAC, >= 100x
# for MP3 and Ogg; two workers >= 1.8x one (on an otherwise idle machine); < 40 MB for the
# 60-minute file.
set -euo pipefail
cli="$(realpath "$1")" runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Prints "cpu_seconds wall_seconds peak_kib" of one run.
measure() {
    /usr/bin/time -f '%U %S %e %M' -o t.txt "$@" >/dev/null 2>&1
    awk '{ printf "%.3f %.3f %d\n", $1 + $2, $3, $4 }' t.txt
}

# Median of column $1 over $runs runs of the rest.
median() {
    local col="$1"
    shift
    for _ in $(seq "$runs"); do measure "$@"; done | awk -v c="$col" '{ print $c }' | sort -n |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

"$cli" demo five.wav --seconds 300 -q
ffmpeg -loglevel error -i five.wav -c:a flac five.flac
ffmpeg -loglevel error -i five.wav -c:a libmp3lame -b:a 256k five.mp3
ffmpeg -loglevel error -i five.wav -c:a libvorbis -q:a 6 five.ogg

echo "decoding + analysis, 300 s of 48 kHz stereo (median of $runs):"
for f in five.wav five.flac five.mp3 five.ogg; do
    cpu="$(median 1 "$cli" analyse -q "$f")"
    awk -v f="$f" -v c="$cpu" 'BEGIN { printf "  %-10s %6.3f CPU s  %5.0fx real time per core\n", f, c, 300 / c }'
done

"$cli" demo b.wav --seconds 90 -q
for i in 1 2 3 4 5 6; do cp b.wav "b$i.wav"; done
one="$(median 2 "$cli" analyse -q -j 1 b1.wav b2.wav b3.wav b4.wav b5.wav b6.wav)"
two="$(median 2 "$cli" analyse -q -j 2 b1.wav b2.wav b3.wav b4.wav b5.wav b6.wav)"
awk -v a="$one" -v b="$two" 'BEGIN { printf "batch of 6 x 90 s: -j 1 %.2f s, -j 2 %.2f s wall: %.2fx\n", a, b, a / b }'

"$cli" demo ten.wav --seconds 600 -q
sox ten.wav ten.wav ten.wav ten.wav ten.wav ten.wav hour.wav
rm ten.wav
echo "peak memory: analyse of 60 min WAV $(($(median 3 "$cli" analyse -q hour.wav) / 1024)) MiB," \
    "demo --seconds 600 $(($(median 3 "$cli" demo ten.wav --seconds 600 --force -q) / 1024)) MiB"
