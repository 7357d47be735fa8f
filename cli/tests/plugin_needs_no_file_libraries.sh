#!/bin/sh
# Usage: plugin_needs_no_file_libraries.sh BINARY...
# The plug-in's binaries must not need the audio file and loudness libraries that only the
# command-line tool links (nor the codecs behind them).
set -eu
status=0
for binary in "$@"; do
    if [ ! -f "$binary" ]; then
        echo "missing: $binary" >&2
        status=1
        continue
    fi
    found=$(readelf -d "$binary" | grep NEEDED | grep -E 'sndfile|ebur128|FLAC|vorbis|ogg|opus|mpg123|mp3lame' || true)
    if [ -n "$found" ]; then
        echo "$binary needs:" >&2
        echo "$found" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "$# plug-in binaries need none of the tool's file libraries"
exit "$status"
