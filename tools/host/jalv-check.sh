#!/bin/sh
# Runs the built LV2 bundle in jalv, a third-party LV2 host from Debian's archive, on a
# private JACK server with the dummy backend (no sound card). A metronome's clicks go into
# both inputs; the metronome and both outputs are recorded together, and at default
# settings each output must equal the input. Finally jalv is told to quit (end of its
# input) and must exit cleanly.
#
#   jalv-check.sh <folder holding the .lv2 bundle> <plug-in URI> <output folder>
#
# Starts and stops its own jackd; a unique server name and a private HOME keep it apart
# from any other JACK user on the machine.
set -u

lv2dir=$1
uri=$2
out=$3

jackd_pid=
jalv_pid=
metro_pid=

cleanup() {
    exec 3>&-
    for pid in $metro_pid $jalv_pid $jackd_pid; do
        kill "$pid" 2>/dev/null
    done
    for pid in $metro_pid $jalv_pid $jackd_pid; do
        wait "$pid" 2>/dev/null
    done
    metro_pid= jalv_pid= jackd_pid=
}

fail() {
    echo "FAIL: $*"
    for log in "$out/jackd.log" "$out/jalv.log"; do
        [ -f "$log" ] && { echo "---- $log"; tail -n 20 "$log"; }
    done
    cleanup
    exit 1
}

ok() { echo "ok:   $*"; }

for tool in jackd jalv jack_wait jack_lsp jack_connect jack_metro jack_rec sox; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (bash scripts/deps.sh test)"
done

[ -d "$lv2dir" ] || fail "no LV2 folder at $lv2dir (build the plug-in first)"
# lilv turns a relative LV2_PATH into an invalid bundle URI.
lv2dir=$(cd "$lv2dir" && pwd)

rm -rf "$out"
mkdir -p "$out/home" || fail "cannot create $out"
export HOME="$out/home"
export JACK_DEFAULT_SERVER="velmora-jalv-$$"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$lv2dir"
trap cleanup EXIT INT TERM

jackd --no-realtime -d dummy -r 48000 -p 512 >"$out/jackd.log" 2>&1 &
jackd_pid=$!
jack_wait -w -t 10 >/dev/null 2>&1 || fail "jackd (dummy backend) did not start"
ok "jackd runs on the dummy backend at 48000 Hz / 512 as $JACK_DEFAULT_SERVER"

# jalv quits at the end of its input, so a FIFO held open here keeps it running.
mkfifo "$out/jalv.in" || fail "cannot create a FIFO"
jalv -n velmora -x "$uri" <"$out/jalv.in" >"$out/jalv.log" 2>&1 &
jalv_pid=$!
exec 3>"$out/jalv.in"

wait_for_port() {
    tries=0
    until jack_lsp 2>/dev/null | grep -qx "$1"; do
        tries=$((tries + 1))
        [ $tries -gt 100 ] && return 1
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
}

wait_for_port velmora:audio_out_2 "$jalv_pid" || fail "jalv did not load $uri (no JACK ports)"
ok "jalv loaded $uri from $lv2dir: ports $(jack_lsp 2>/dev/null | grep '^velmora:' | tr '\n' ' ')"

jack_metro -n metro -b 240 -f 110 -A 0.5 -D 120 >"$out/metro.log" 2>&1 &
metro_pid=$!
wait_for_port metro:240_bpm "$metro_pid" || fail "jack_metro did not start"

for input in audio_in_1 audio_in_2; do
    jack_connect metro:240_bpm "velmora:$input" || fail "cannot connect the metronome to velmora:$input"
done

# Recorded side by side: channel 1 the input, channels 2 and 3 the plug-in's outputs.
xruns_before=$(grep -c "XRun" "$out/jackd.log")
jack_rec -f "$out/jalv.wav" -d 3 -b 32 metro:240_bpm velmora:audio_out_1 velmora:audio_out_2 \
    >"$out/rec.log" 2>&1 || fail "jack_rec could not record"
xruns=$(($(grep -c "XRun" "$out/jackd.log") - xruns_before))
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died while audio ran"

# Compared JACK period by period (jack_rec writes whole periods). On a busy machine the
# dummy backend drops late cycles (xruns) and a period may then hold a stale buffer, so a
# few differing periods are accepted when jackd reported xruns; without xruns every
# period must match.
sox "$out/jalv.wav" -t dat - | awk -v period=512 -v xruns="$xruns" '
    /^;/ { next }
    {
        block = int(n / period); n++
        if ($2 > peak[1]) peak[1] = $2
        for (ch = 2; ch <= 3; ++ch) {
            if ($(ch + 1) > peak[ch]) peak[ch] = $(ch + 1)
            d = $(ch + 1) - $2; if (d < 0) d = -d
            if (d > worst[ch, block]) worst[ch, block] = d
        }
    }
    END {
        blocks = int((n + period - 1) / period); status = 0
        if (peak[1] < 0.2) { printf "FAIL: the metronome did not reach the recording (input peak %.3f)\n", peak[1]; exit 1 }
        for (ch = 2; ch <= 3; ++ch) {
            bad = 0; largest = 0
            for (b = 0; b < blocks; ++b) {
                if (worst[ch, b] > 0.001) ++bad
                else if (worst[ch, b] > largest) largest = worst[ch, b]
            }
            ok = peak[ch] > 0.2 && (bad == 0 || (xruns > 0 && bad * 10 <= blocks))
            printf "%s output %d equals the input at default settings in %d of %d periods of 512 (peak %.3f, largest difference %.6f; %d xrun message(s) from jackd)\n", \
                   ok ? "ok:  " : "FAIL:", ch - 1, blocks - bad, blocks, peak[ch], largest, xruns
            if (! ok) status = 1
        }
        exit status
    }' || fail "the plug-in's output did not match its input"

kill "$metro_pid" 2>/dev/null
wait "$metro_pid" 2>/dev/null
metro_pid=

# End of input: jalv deactivates the plug-in and exits.
exec 3>&-
tries=0
while kill -0 "$jalv_pid" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && fail "jalv did not exit within 10 s of the end of its input"
    sleep 0.1
done
wait "$jalv_pid"
status=$?
jalv_pid=
[ "$status" -eq 0 ] || fail "jalv exited with status $status"
# jalv's log is flushed only at exit.
grep -q "Plugin: *$uri" "$out/jalv.log" || fail "jalv's log does not name the plug-in"
grep -qi "error" "$out/jalv.log" && fail "jalv reported an error"
ok "jalv exited cleanly"

kill "$jackd_pid" 2>/dev/null
wait "$jackd_pid" 2>/dev/null
jackd_pid=
echo "jalv: all checks passed"
exit 0
