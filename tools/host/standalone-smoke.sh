#!/bin/sh
# Starts the Standalone app on a private X server with no sound card, lets it settle,
# screenshots the screen and checks that a window was drawn and the app is still alive.
#
#   standalone-smoke.sh <Standalone executable> <output folder> [seconds to wait]
#
# Run it under xvfb-run -a (DISPLAY must be set); needs ImageMagick's import and convert.
set -u

app=$1
out=$2
wait_seconds=${3:-4}

fail() {
    echo "FAIL: $*"
    exit 1
}

[ -x "$app" ] || fail "Standalone app not found or not executable: $app (build it first)"
[ -n "${DISPLAY:-}" ] || fail "DISPLAY is not set: run this under xvfb-run -a"
command -v import >/dev/null 2>&1 || fail "ImageMagick's import is not installed"

mkdir -p "$out" || fail "cannot create $out"
shot="$out/standalone.png"
log="$out/standalone.log"
rm -f "$shot"

"$app" >"$log" 2>&1 &
pid=$!

# Whatever happens below, the app must not outlive the test.
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT

sleep "$wait_seconds"

if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    echo "--- app output ---"
    cat "$log"
    fail "the app exited after less than $wait_seconds s (status $status)"
fi
echo "ok:   the app is still running after $wait_seconds s"

import -window root "$shot" || fail "screenshot failed"
echo "ok:   screenshot written to $shot"

width=$(convert "$shot" -format '%w' info:)
height=$(convert "$shot" -format '%h' info:)
# The window is centred, so a screen corner shows the empty root window.
background=$(convert "$shot" -format "%[pixel:p{$((width - 1)),$((height - 1))}]" info:)
drawn=$(convert "$shot" -alpha off -fill black -opaque "$background" -fill white +opaque black \
            -format '%[fx:int(mean*w*h+0.5)]' info:)
colours=$(convert "$shot" -format '%k' info:)

echo "      screen ${width}x${height}, background $background, $drawn drawn pixels, $colours colours"

# The editor alone is 880 x 560; a third of it is a generous floor for "a window was drawn".
[ "$drawn" -ge 160000 ] || fail "the screen is (nearly) blank: $drawn pixels differ from the background"
# Text and antialiased edges give many colours; a bare filled rectangle would not.
[ "$colours" -ge 16 ] || fail "the window shows only $colours colours: nothing seems to be drawn in it"
echo "ok:   the screen shows a drawn window"

kill -0 "$pid" 2>/dev/null || fail "the app died while being screenshot"
kill "$pid"
wait "$pid" 2>/dev/null
trap - EXIT
echo "ok:   the app was stopped"
exit 0
