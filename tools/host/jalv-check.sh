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
jack_rec -f "$out/jalv.wav" -d 3 -b 32 metro:240_bpm velmora:audio_out_1 velmora:audio_out_2 \
    >"$out/rec.log" 2>&1 || fail "jack_rec could not record"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died while audio ran"

peak() { sox "$out/jalv.wav" -n remix "$1" stat 2>&1 | awk '/Maximum amplitude/ { print $3 }'; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

in_peak=$(peak 1)
above "$in_peak" 0.2 || fail "the metronome did not reach the recording (input peak $in_peak)"

for ch in 2 3; do
    out_peak=$(peak $ch)
    diff_peak=$(peak "1v1,${ch}v-1")
    above "$out_peak" 0.2 || fail "output $((ch - 1)) is silent (peak $out_peak for input peak $in_peak)"
    above "$diff_peak" 0.001 && fail "output $((ch - 1)) differs from the input at default settings (largest difference $diff_peak)"
    ok "output $((ch - 1)) equals the input at default settings over 3 s (peak $out_peak, largest difference $diff_peak)"
done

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
