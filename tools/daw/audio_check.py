#!/usr/bin/env python3
"""Helpers for scripts/daw-check.sh: puts a generated file on a track of an Ardour session
and measures the renders. Standard library only; audio is read through sox as raw floats."""

import argparse
import array
import math
import os
import subprocess
import sys
import xml.etree.ElementTree as ET


def read_audio(path):
    """Returns (rate, channels) with one float list per channel."""
    rate = int(subprocess.run(["soxi", "-r", path], check=True, capture_output=True, text=True).stdout)
    nch = int(subprocess.run(["soxi", "-c", path], check=True, capture_output=True, text=True).stdout)
    raw = subprocess.run(["sox", path, "-t", "f32", "-e", "floating-point", "-"],
                         check=True, capture_output=True).stdout
    data = array.array("f")
    data.frombytes(raw)
    if sys.byteorder != "little":
        data.byteswap()
    return rate, [data[c::nch] for c in range(nch)]


def read_pair(a_path, b_path):
    rate_a, a = read_audio(a_path)
    rate_b, b = read_audio(b_path)
    if rate_a != rate_b or len(a) != len(b):
        sys.exit(f"{a_path} and {b_path} differ in rate or channel count")
    if any(len(x) != len(y) for x, y in zip(a, b)):
        sys.exit(f"{a_path} has {len(a[0])} samples, {b_path} has {len(b[0])}")
    return rate_a, a, b


# ---------------------------------------------------------------------------------------------
# Session editing

def add_region(args):
    """Adds one stereo region made of two mono files to the playlist of the track named
    args.track, starting at zero, and sets the session range to the region. The Lua tool
    cannot import audio, so this writes what an import would have written."""
    tree = ET.parse(args.session)
    root = tree.getroot()
    tempo = root.find("TempoMap")
    per_second = int(tempo.get("superclocks-per-second")) if tempo is not None else 282240000
    rate = int(root.get("sample-rate"))
    if per_second % rate:
        sys.exit(f"sample rate {rate} does not divide superclock rate {per_second}")
    length = f"a{args.samples * per_second // rate}"

    route = next((r for r in root.iter("Route") if r.get("name") == args.track), None)
    if route is None:
        sys.exit(f"no track named {args.track} in {args.session}")
    playlist_id = route.get("audio-playlist")
    playlist = next((p for p in root.find("Playlists") if p.get("id") == playlist_id), None)
    if playlist is None:
        sys.exit(f"no playlist {playlist_id} for track {args.track}")

    next_id = int(root.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    sources = root.find("Sources")
    source_ids = []
    for name in (args.left, args.right):
        sid = new_id()
        source_ids.append(sid)
        ET.SubElement(sources, "Source", {
            "name": name, "type": "audio", "flags": "", "id": sid, "natural-position": "a0",
            "captured-for": args.track, "channel": "0", "origin": "", "gain": "1"})

    def region(name, whole):
        attrs = {
            "name": name, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
            "automatic": "1" if whole else "0", "whole-file": "1" if whole else "0",
            "import": "1", "external": "0", "sync-marked": "0", "left-of-split": "0",
            "right-of-split": "0", "hidden": "0", "position-locked": "0",
            "valid-transients": "0", "start": "a0", "length": f"{length}@a0",
            "sync-position": "a0", "ancestral-start": "a0", "ancestral-length": "a0@a0",
            "stretch": "1", "shift": "1", "layering-index": "0", "tags": "", "contents": "0",
            "envelope-active": "0", "default-fade-in": "0", "default-fade-out": "0",
            "fade-in-active": "1", "fade-out-active": "1", "scale-amplitude": "1",
            "id": new_id(), "type": "audio", "first-edit": "nothing", "channels": "2"}
        for i, sid in enumerate(source_ids):
            attrs[f"source-{i}"] = sid
            attrs[f"master-source-{i}"] = sid
        return attrs

    ET.SubElement(root.find("Regions"), "Region", region(args.name, True))
    ET.SubElement(playlist, "Region", region(args.name + ".1", False))

    locations = root.find("Locations")
    for loc in list(locations):
        if "IsSessionRange" in loc.get("flags", ""):
            locations.remove(loc)
    ET.SubElement(locations, "Location", {
        "id": new_id(), "name": "session", "start": "a0", "end": length,
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})

    root.set("id-counter", str(next_id + 1))
    tree.write(args.session, encoding="UTF-8", xml_declaration=True)


# ---------------------------------------------------------------------------------------------
# Measurements. Each prints one figure and exits 0; the shell script judges it.

def span(rate, n, start_s, end_s):
    lo = max(0, int(start_s * rate))
    hi = n if end_s is None else min(n, int(end_s * rate))
    if hi <= lo:
        sys.exit("empty analysis window")
    return lo, hi


def max_diff(args):
    """Largest |a - b| over all channels, where it is (ms) and the last time (ms) the
    difference exceeds args.bound, or '-'. args.skip samples at each end are left out."""
    rate, a, b = read_pair(args.a, args.b)
    worst, where = 0.0, 0
    last_over = None
    for x, y in zip(a, b):
        for i in range(args.skip, len(x) - args.skip):
            d = abs(x[i] - y[i])
            if d > worst:
                worst, where = d, i
            if d > args.bound and (last_over is None or i > last_over):
                last_over = i
    print(f"{worst:.3g} {where / rate * 1000:.1f} "
          f"{'-' if last_over is None else f'{last_over / rate * 1000:.1f}'}")


def goertzel_level(x, rate, freq):
    """Amplitude of freq in x (Hann window), so a pure tone reads its peak amplitude."""
    n = len(x)
    k = 2.0 * math.cos(2.0 * math.pi * freq / rate)
    s1 = s2 = 0.0
    wsum = 0.0
    for i, v in enumerate(x):
        w = 0.5 - 0.5 * math.cos(2.0 * math.pi * i / (n - 1))
        wsum += w
        s0 = v * w + k * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2.0 * math.sqrt(max(power, 0.0)) / wsum


def tone_gain(args):
    """Level of the tone in the processed render relative to the dry one, in dB, per channel."""
    rate, dry, wet = read_pair(args.dry, args.wet)
    lo, hi = span(rate, len(dry[0]), args.start, args.end)
    gains = []
    for d, w in zip(dry, wet):
        ref = goertzel_level(d[lo:hi], rate, args.freq)
        out = goertzel_level(w[lo:hi], rate, args.freq)
        if ref < 1e-3:
            sys.exit(f"the dry render has no {args.freq} Hz tone in the window")
        gains.append(20.0 * math.log10(max(out, 1e-12) / ref))
    print(" ".join(f"{g:.2f}" for g in gains))


def clicks(args):
    """The processed render minus the dry one is what the plug-in took away. With a tone at
    args.freq as input that difference is a tone of the same frequency whose level follows
    the automation, so each sample is predicted by the two before it (a sinusoid obeys
    d[n] = 2 cos(w) d[n-1] - d[n-2]). The prediction error stays near zero while the level
    moves smoothly and jumps by about the size of any step or spike: that error is the
    jump measured. Prints the largest error, where it is, and the difference's peak."""
    rate, dry, wet = read_pair(args.dry, args.wet)
    lo, hi = span(rate, len(dry[0]), args.start, args.end)
    c = 2.0 * math.cos(2.0 * math.pi * args.freq / rate)
    worst, at, peak_diff = -1.0, 0, 0.0
    for d, w in zip(dry, wet):
        diff = [w[i] - d[i] for i in range(lo, hi)]
        peak_diff = max(peak_diff, max(abs(v) for v in diff))
        for i in range(2, len(diff)):
            e = abs(diff[i] - c * diff[i - 1] + diff[i - 2])
            if e > worst:
                worst, at = e, lo + i
    print(f"{worst:.3g} {at / rate:.3f} {peak_diff:.3f}")


def captured_diff(args):
    """Compares a recording of the plug-in's output, made by a second track, with the input
    file. The recording starts wherever the transport and Ardour's capture alignment put
    it, so it is first aligned on the noise part of the input, which matches at one offset
    only (within args.bound; any other offset misses by about the noise's level). Prints the largest |diff| from args.start on, its time in the input (ms), the
    last time above args.bound (ms) or '-', and the offset found."""
    rate, cap = read_audio(args.left)
    _, cap_r = read_audio(args.right)
    _, inp = read_audio(args.input)
    cap = [cap[0], cap_r[0]]
    probe = range(int(args.align_at * rate), int(args.align_at * rate) + 2000, 7)
    offset = None
    for off in range(-args.search, args.search + 1):
        if all(0 <= j - off < len(cap[0]) for j in (probe[0], probe[-1])) and \
                max(abs(cap[0][j - off] - inp[0][j]) for j in probe) <= args.bound:
            offset = off
            break
    if offset is None:
        print("- - - -")
        return
    lo = int(args.start * rate)
    hi = min(len(inp[0]), len(cap[0]) + offset)
    worst, where, last = 0.0, lo, None
    for c in range(2):
        for j in range(lo, hi):
            d = abs(cap[c][j - offset] - inp[c][j])
            if d > worst:
                worst, where = d, j
            if d > args.bound and (last is None or j > last):
                last = j
    print(f"{worst:.3g} {where / rate * 1000:.1f} "
          f"{'-' if last is None else f'{last / rate * 1000:.1f}'} {offset} {hi / rate:.2f}")


def peak(args):
    _, chans = read_audio(args.file)
    print(" ".join(f"{max(abs(v) for v in c):.4f}" for c in chans), len(chans[0]))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="cmd", required=True)

    p = sub.add_parser("add-region")
    p.add_argument("session")
    p.add_argument("--track", required=True)
    p.add_argument("--name", required=True)
    p.add_argument("--left", required=True)
    p.add_argument("--right", required=True)
    p.add_argument("--samples", type=int, required=True)
    p.set_defaults(func=add_region)

    p = sub.add_parser("max-diff")
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--bound", type=float, default=1e-4)
    p.add_argument("--skip", type=int, default=0)
    p.set_defaults(func=max_diff)

    p = sub.add_parser("tone-gain")
    p.add_argument("dry")
    p.add_argument("wet")
    p.add_argument("--freq", type=float, required=True)
    p.add_argument("--start", type=float, required=True)
    p.add_argument("--end", type=float)
    p.set_defaults(func=tone_gain)

    p = sub.add_parser("clicks")
    p.add_argument("dry")
    p.add_argument("wet")
    p.add_argument("--freq", type=float, required=True)
    p.add_argument("--start", type=float, required=True)
    p.add_argument("--end", type=float)
    p.set_defaults(func=clicks)

    p = sub.add_parser("captured-diff")
    p.add_argument("left")
    p.add_argument("right")
    p.add_argument("input")
    p.add_argument("--align-at", type=float, required=True)
    p.add_argument("--start", type=float, required=True)
    p.add_argument("--bound", type=float, default=1e-4)
    p.add_argument("--search", type=int, default=24000)
    p.set_defaults(func=captured_diff)

    p = sub.add_parser("peak")
    p.add_argument("file")
    p.set_defaults(func=peak)

    args = parser.parse_args()
    args.func(args)


if __name__ == "__main__":
    main()
