#!/bin/sh
# CPU the Standalone app takes with its window open and nothing playing: the app runs on a
# private X server with no sound card, settles, and its user + system time is read from
# /proc over a stretch of wall-clock time, at 100 % and at 200 % window size.
#
#   bench/standalone-idle.sh <Standalone executable> [seconds]
#
# Each run has a HOME of its own, so the window size is set through the app's settings file
# and the user's own settings are never touched.
set -eu

app=$1
seconds=${2:-30}
[ -x "$app" ] || { echo "not executable: $app" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 1; }

# JUCE's MemoryBlock text form: the size, a dot, then 6 bits a character, least significant first.
settings_for_scale() {
    /usr/bin/python3 - "$1" <<'PY'
import struct, sys
xml = ('<?xml version="1.0" encoding="UTF-8"?>\n<VelmoraTessaly editorScale="%s"/>' % sys.argv[1]).encode() + b"\0"
block = struct.pack("<II", 0x21324356, len(xml) - 1) + xml
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(block, "little")
text = "".join(table[(bits >> (6 * i)) & 63] for i in range((len(block) * 8 + 5) // 6))
print('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="filterState" val="%d.%s"/>\n</PROPERTIES>' % (len(block), text))
PY
}

measure() {
    scale=$1
    home=$(mktemp -d)
    mkdir -p "$home/.config"
    settings_for_scale "$scale" > "$home/.config/Velmora Tessaly.settings"
    HOME=$home xvfb-run -a -s "-screen 0 1920x1200x24" sh -c '
        "$0" >/dev/null 2>&1 &
        pid=$!
        sleep 5
        ticks() { awk "{ print \$14 + \$15 }" /proc/$pid/stat; }
        t0=$(ticks)
        sleep "$1"
        t1=$(ticks)
        kill $pid; wait $pid 2>/dev/null || true
        hz=$(getconf CLK_TCK)
        awk -v d=$((t1 - t0)) -v hz=$hz -v s="$1" -v scale="$2" \
            "BEGIN { printf \"%3d %%: %.2f s of CPU in %d s, %.2f %% of one core\\n\", scale * 100, d / hz, s, 100 * d / hz / s }"
    ' "$app" "$seconds" "$scale"
    rm -rf "$home"
}

measure 1
measure 2
