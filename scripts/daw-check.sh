#!/usr/bin/env bash
# Proves the built VST3 and LV2 in a real DAW: Debian's Ardour 7, headless, on its
# None (Dummy) backend. For each format it builds a session whose stereo track plays a
# generated file through the plug-in, renders snapshots with ardour7-export and checks:
#   defaults  the render at default settings equals the render without the plug-in
#   mud       Mud at 100 % takes 15 dB (+-0.5) off a 250 Hz tone
#   ramp      automating Mud up and down adds no click
#   reopen    a session saved, reopened in a new process and saved again renders the same
#   reactivate  switching the plug-in off and on while playing (the host releases and
#             prepares it) leaves the output at defaults equal to the input from then on
# Not part of CI: it installs Ardour and takes a few minutes. Work goes to BUILD/daw-check.
#
#   bash scripts/daw-check.sh [BUILD-DIR]
#
# Without BUILD-DIR it configures and builds build/ (Release); with one it uses the bundles
# already built there. Exits non-zero when a check fails or Ardour cannot be driven.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

plugin_name="Velmora Tessaly"
lv2_uri="https://velmora.audio/plugins/tessaly"
rate=48000
attempts=4
step_timeout=90

say() { echo "daw-check: $*"; }
die() { echo "daw-check: FAIL: $*"; exit 1; }

# --- tools ---------------------------------------------------------------------------------
need=()
command -v ardour7-lua >/dev/null && command -v ardour7-export >/dev/null || need+=(ardour)
command -v sox >/dev/null && command -v soxi >/dev/null || need+=(sox)
command -v python3 >/dev/null || need+=(python3)
command -v cmake >/dev/null || need+=(build)
if [ ${#need[@]} -gt 0 ]; then
    bash scripts/deps.sh "${need[@]}" || die "could not install ${need[*]}"
fi
scanner=$(dpkg -L ardour 2>/dev/null | grep '/ardour-vst3-scanner$' | head -n 1)
[ -x "$scanner" ] || die "Ardour's ardour-vst3-scanner is missing (dpkg -L ardour)"
ardour_lib=$(dirname "$scanner")
say "$(ardour7-lua --version 2>/dev/null | head -n 1 || echo "ardour7-lua") on the None (Dummy) backend"

# --- plug-in -------------------------------------------------------------------------------
if [ $# -ge 1 ]; then
    build=$(cd "$1" 2>/dev/null && pwd) || die "no build folder $1"
else
    build=$root/build
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
    bash scripts/deps.sh build || die "could not install the build packages"
    nice -n 10 cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null || die "cmake configure failed"
    nice -n 10 cmake --build build --target VelmoraTessaly_VST3 VelmoraTessaly_LV2 -j"$(nproc)" \
        >"$root/build/daw-check-build.log" 2>&1 || { tail -n 30 "$root/build/daw-check-build.log"; die "build failed"; }
fi
artefacts=$(find "$build" -path '*VelmoraTessaly_artefacts*' -type d -name "$plugin_name.vst3" -prune 2>/dev/null | head -n 1)
[ -n "$artefacts" ] || die "no '$plugin_name.vst3' under $build (build VelmoraTessaly_VST3 first)"
vst3_bundle=$artefacts
lv2_bundle=$(dirname "$(dirname "$vst3_bundle")")/LV2/$plugin_name.lv2
[ -f "$lv2_bundle/manifest.ttl" ] || die "no LV2 bundle at $lv2_bundle (build VelmoraTessaly_LV2 first)"
say "VST3 $vst3_bundle"
say "LV2  $lv2_bundle"

# --- private Ardour home -------------------------------------------------------------------
# A HOME of its own keeps Ardour's configuration and plug-in cache apart from the user's and
# makes the plug-ins under test the only ones of ours Ardour can find.
work=$build/daw-check
rm -rf "$work"
mkdir -p "$work/home/.vst3" "$work/home/.lv2" "$work/input" || die "cannot create $work"
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
ln -s "$vst3_bundle" "$HOME/.vst3/$plugin_name.vst3"
ln -s "$lv2_bundle" "$HOME/.lv2/$plugin_name.lv2"
export LV2_PATH=$HOME/.lv2
export VST3_PATH=$HOME/.vst3
tools=$root/tools/daw
check=(python3 "$tools/audio_check.py")

# Ardour 7.3 sometimes aborts (heap corruption) or hangs in code of its own, with or without
# a plug-in; such a step is run again, a bounded number of times, and each abort is shown.
# A step that ends with an error of its own is not retried: that is a real failure.
# run_step LABEL LOG [--lua] COMMAND...
run_step() {
    local label=$1 log=$2 lua=0
    shift 2
    [ "$1" = --lua ] && { lua=1; shift; }
    local attempt rc
    for attempt in $(seq 1 $attempts); do
        # The subshell keeps bash's "Aborted" job notice out of the report.
        (timeout -k 10 $step_timeout "$@" >"$log" 2>&1; exit $?) 2>/dev/null
        rc=$?
        if [ $rc -eq 0 ]; then
            if [ $lua -eq 0 ] || grep -q '^daw-check lua: ok$' "$log"; then
                return 0
            fi
            grep -E '^(Error|daw-check lua)' "$log" | head -n 5
            return 1
        fi
        if [ $rc -lt 124 ]; then
            tail -n 10 "$log"
            return 1
        fi
        if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
            say "  ($label: Ardour hung, attempt $attempt of $attempts)"
        else
            say "  ($label: Ardour aborted with signal $((rc - 128)), attempt $attempt of $attempts)"
        fi
        [ -n "${RETRY_HOOK:-}" ] && $RETRY_HOOK
    done
    tail -n 10 "$log"
    return 1
}

# --- scan ----------------------------------------------------------------------------------
# ardour7-lua does not scan VST3 bundles itself; it reads the cache the scanner writes, keyed
# by the bundle's path as found on the search path (hence the absolute ~/.vst3 path).
LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
    run_step "VST3 scan" "$work/scan.log" "$scanner" -f "$HOME/.vst3/$plugin_name.vst3" \
    || die "ardour-vst3-scanner could not scan the VST3 bundle"
grep -q "Found Plugin: $plugin_name" "$work/scan.log" || { cat "$work/scan.log"; die "the scanner did not find '$plugin_name'"; }
vst3_uid=$(grep -ho 'uid="[0-9A-F]\{32\}"' "$HOME"/.cache/ardour7/vst/*.v3i 2>/dev/null | head -n 1 | cut -d'"' -f2)
[ -n "$vst3_uid" ] || die "no VST3 class id in Ardour's scan cache"
say "scanned the VST3: class $vst3_uid"

# --- input ---------------------------------------------------------------------------------
# 2.5 s of a 250 Hz tone (left -6 dBFS, right -9 dBFS), then 1.5 s of pink noise, different
# on each side. Seeded (-R), so every run feeds the same samples.
samples=$((4 * rate))
in=$work/input
sox_gen() { sox -R -n -r $rate -c 1 -b 32 -e floating-point "$@"; }
{
    sox_gen "$in/toneL.wav" synth 2.5 sine 250 vol 0.5 &&
    sox_gen "$in/toneR.wav" synth 2.5 sine 250 vol 0.35 &&
    sox_gen "$in/noiseL.wav" synth 1.5 pinknoise vol 0.25 &&
    sox "$in/noiseL.wav" "$in/noiseR.wav" reverse &&
    sox "$in/toneL.wav" "$in/noiseL.wav" "$in/L.wav" &&
    sox "$in/toneR.wav" "$in/noiseR.wav" "$in/R.wav" &&
    sox -M "$in/L.wav" "$in/R.wav" "$in/input.wav"
} || die "sox could not generate the input"
[ "$(soxi -s "$in/input.wav")" -eq $samples ] || die "the input is not $samples samples long"

# --- results -------------------------------------------------------------------------------
passed=0
failed=0
result() { # result PASS|FAIL TEXT
    echo "$1 $2"
    if [ "$1" = PASS ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
awk_le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 <= b + 0) }'; }

# Ardour 7.3 now and then exports a damaged file without aborting (seen: -1.0 in place of
# the first sample of every block on one side, in a session that renders cleanly before and
# after). So every snapshot is rendered in two processes and the two files must be equal;
# when they are not, more renders decide, the disagreement is printed, and a snapshot with
# no two equal renders fails. A fault of the plug-in that shows in every render still fails
# its check; one that comes and goes shows as such a disagreement.
# render FORMAT SESSION-DIR SNAPSHOT RENDERS-DIR LOGS-DIR -> RENDERS-DIR/SNAPSHOT.wav
render() {
    local fmt=$1 dir=$2 snap=$3 out=$4 logs=$5
    local files=() n i j d dm da
    for n in 1 2 3 4; do
        run_step "$fmt render $snap" "$logs/export-$snap-$n.log" \
            ardour7-export -b float -o "$out/$snap-$n.wav" "$dir" "$snap" || return 1
        files+=("$out/$snap-$n.wav")
        for ((i = 0; i < ${#files[@]} - 1; i++)); do
            d=$("${check[@]}" max-diff "${files[$i]}" "$out/$snap-$n.wav" --bound 0) || return 1
            if [ "${d%% *}" = 0 ]; then
                cp "$out/$snap-$n.wav" "$out/$snap.wav"
                if [ $n -gt 2 ]; then
                    for ((j = 0; j < ${#files[@]} - 1; j++)); do
                        [ $j -eq $i ] && continue
                        d=$("${check[@]}" max-diff "${files[$j]}" "$out/$snap.wav" --bound 0)
                        read -r dm da _ <<<"$d"
                        say "  ($fmt render $snap: run $((j + 1)) of $n differed from the others by up to $dm at $da ms; Ardour rendered the same snapshot differently)"
                    done
                fi
                return 0
            fi
        done
    done
    say "  ($fmt render $snap: no two of 4 renders are equal)"
    return 1
}

# --- one format ----------------------------------------------------------------------------
run_format() {
    local fmt=$1 uid=$2
    local name=tessaly_$fmt
    local dir=$work/$fmt/$name
    local renders=$work/$fmt/renders
    local logs=$work/$fmt/logs
    mkdir -p "$work/$fmt" "$renders" "$logs"

    restore_created() { rm -rf "$dir"; }
    RETRY_HOOK=restore_created run_step "$fmt create" "$logs/create.log" --lua \
        ardour7-lua "$tools/session.lua" create "$dir" "$name" ||
        { result FAIL "$fmt setup: ardour7-lua could not create a session"; return; }

    # The interchange folder is named after the session folder; Ardour refuses more than one.
    local audio
    audio=$(find "$dir/interchange" -mindepth 2 -maxdepth 2 -type d -name audiofiles | head -n 1)
    [ -n "$audio" ] || { result FAIL "$fmt setup: the new session has no audiofiles folder"; return; }
    cp "$in/L.wav" "$audio/input%L.wav" && cp "$in/R.wav" "$audio/input%R.wav" &&
        "${check[@]}" add-region "$dir/$name.ardour" --track In --name input \
            --left "input%L.wav" --right "input%R.wav" --samples $samples ||
        { result FAIL "$fmt setup: could not put the input on the track"; return; }
    cp "$dir/$name.ardour" "$work/$fmt/$name.ardour.with-region"

    restore_region() { cp "$work/$fmt/$name.ardour.with-region" "$dir/$name.ardour"; }
    RETRY_HOOK=restore_region run_step "$fmt populate" "$logs/populate.log" --lua \
        ardour7-lua "$tools/session.lua" populate "$dir" "$name" "$fmt" "$uid" $samples ||
        { result FAIL "$fmt setup: ardour7-lua could not load the plug-in into the session"; return; }
    grep '^plug-in:' "$logs/populate.log" | sed "s/^/daw-check: $fmt /"

    local snap
    for snap in dry defaults mud100 ramp settings; do
        render "$fmt" "$dir" "$snap" "$renders" "$logs" ||
            { result FAIL "$fmt setup: ardour7-export could not render snapshot $snap reproducibly"; return; }
    done

    # The session must play the file unchanged apart from the region's 64-sample fades;
    # otherwise every comparison below would prove nothing.
    local sane
    sane=$("${check[@]}" max-diff "$in/input.wav" "$renders/dry.wav" --skip 128) ||
        { result FAIL "$fmt setup: cannot compare the dry render"; return; }
    if awk_le "${sane%% *}" 1e-6; then
        say "$fmt setup: the render without the plug-in equals the input file (max |diff| ${sane%% *})"
    else
        result FAIL "$fmt setup: the render without the plug-in differs from the input file by ${sane%% *}"
        return
    fi

    # (1) defaults: every sample from the first one, both channels.
    local d max at last
    d=$("${check[@]}" max-diff "$renders/dry.wav" "$renders/defaults.wav" --bound 1e-4)
    read -r max at last <<<"$d"
    if awk_le "$max" 1e-4; then
        result PASS "$fmt defaults: output equals the render without the plug-in, max |diff| $max (bound 1e-4)"
    else
        result FAIL "$fmt defaults: output differs from the render without the plug-in by up to $max at $at ms; above 1e-4 until $last ms (bound 1e-4)"
    fi

    # (2) Mud 100 %: level of the 250 Hz tone, 0.5 s to 2.45 s (settled, before the noise).
    local g gl gr
    g=$("${check[@]}" tone-gain "$renders/dry.wav" "$renders/mud100.wav" --freq 250 --start 0.5 --end 2.45)
    read -r gl gr <<<"$g"
    if awk_le "$(awk -v a="$gl" 'BEGIN { print (a + 15 < 0 ? -(a + 15) : a + 15) }')" 0.5 &&
        awk_le "$(awk -v a="$gr" 'BEGIN { print (a + 15 < 0 ? -(a + 15) : a + 15) }')" 0.5; then
        result PASS "$fmt mud: Mud 100 % changes the 250 Hz tone by $gl dB (left), $gr dB (right) (want -15 +-0.5)"
    else
        result FAIL "$fmt mud: Mud 100 % changes the 250 Hz tone by $gl dB (left), $gr dB (right) (want -15 +-0.5)"
    fi

    # (3) ramp: Mud automated 0 -> 100 % over 0.5 s, held, back to 0 in 20 ms. The bound,
    # 1e-3 (0.2 % of the louder tone), sits far above what a smooth change of the cut
    # leaves (a 20 ms fade of the whole cut leaves under 5e-4 even with hard corners) and
    # far below what a discontinuity leaves (of the order of the cut itself, up to 0.4).
    local c err when dpeak
    c=$("${check[@]}" clicks "$renders/dry.wav" "$renders/ramp.wav" --freq 250 --start 0.2 --end 2.45)
    read -r err when dpeak <<<"$c"
    if ! awk_le 0.2 "$dpeak"; then
        result FAIL "$fmt ramp: the automation did not act (largest change of the tone $dpeak)"
    elif awk_le "$err" 1e-3; then
        result PASS "$fmt ramp: no click while Mud is automated, largest jump $err at $when s (bound 1e-3; cut reached $dpeak)"
    else
        result FAIL "$fmt ramp: click while Mud is automated, jump $err at $when s (bound 1e-3)"
    fi

    # (4) reopen: load the saved snapshot in a new process, save it again, render that.
    run_step "$fmt reopen" "$logs/reopen.log" --lua \
        ardour7-lua "$tools/session.lua" reopen "$dir" "$name" settings reopened &&
        render "$fmt" "$dir" reopened "$renders" "$logs" ||
        { result FAIL "$fmt reopen: Ardour could not reopen, save and render the session"; return; }
    local same audible
    same=$("${check[@]}" max-diff "$renders/settings.wav" "$renders/reopened.wav" --bound 0)
    audible=$("${check[@]}" max-diff "$renders/dry.wav" "$renders/settings.wav")
    if ! awk_le 0.05 "${audible%% *}"; then
        result FAIL "$fmt reopen: the saved settings do not change the sound (max |diff| ${audible%% *}), so the check proves nothing"
    elif [ "${same%% *}" = 0 ]; then
        result PASS "$fmt reopen: saved, reopened and re-rendered output is identical to the first render (max |diff| 0; settings change the sound by ${audible%% *})"
    else
        read -r max at last <<<"$same"
        result FAIL "$fmt reopen: the reopened session renders differently, max |diff| $max at $at ms"
    fi

    # (5) reactivate: a render never re-prepares the plug-in in the middle (Ardour prepares
    # it when the session loads and runs it on silence before the first exported sample),
    # so this records its output on a second track during playback instead, with the
    # plug-in switched off at 1.0 s and on again at 1.1 s.
    drop_takes() { find "$audio" -name 'Take*Capture*' -delete; }
    RETRY_HOOK=drop_takes run_step "$fmt reactivate" "$logs/reactivate.log" --lua \
        ardour7-lua "$tools/session.lua" reactivate "$dir" "$name" defaults reactivated ||
        { result FAIL "$fmt reactivate: Ardour could not play and record the session"; return; }
    local capl capr on
    capl=$(find "$audio" -name 'Take*Capture*%L.wav' | head -n 1)
    capr=$(find "$audio" -name 'Take*Capture*%R.wav' | head -n 1)
    on=$(sed -n 's/^activated at \(.*\) s$/\1/p' "$logs/reactivate.log")
    [ -n "$capl" ] && [ -n "$capr" ] ||
        { result FAIL "$fmt reactivate: the capture track recorded no files"; return; }
    local r offset until
    r=$("${check[@]}" captured-diff "$capl" "$capr" "$in/input.wav" --align-at 2.8 --start 0.1 --bound 1e-4)
    read -r max at last offset until <<<"$r"
    if [ "$max" = - ]; then
        result FAIL "$fmt reactivate: the recording does not match the input anywhere (plug-in not transparent at defaults?)"
    elif awk_le "$max" 1e-4; then
        result PASS "$fmt reactivate: switched off and on at ${on:-?} s while playing, output equals the input from 0.1 s to $until s, max |diff| $max (bound 1e-4)"
    else
        result FAIL "$fmt reactivate: switched on at ${on:-?} s while playing, output differs from the input by up to $max at $at ms; above 1e-4 until $last ms (bound 1e-4)"
    fi
}

say "VST3"
run_format vst3 "$vst3_uid"
say "LV2"
run_format lv2 "$lv2_uri"

echo "daw-check: $passed passed, $failed failed (work in $work)"
[ $failed -eq 0 ] && [ $passed -eq 10 ]
