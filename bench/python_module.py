#!/usr/bin/python3
"""Figures for the Python module, on demand (not part of the suite):

  PYTHONPATH=build/python/package /usr/bin/python3 bench/python_module.py [--files N] [--only WHAT]

- overhead: a call's cost beyond the analysis: analyse() of an array too short to be
  analysed (512 frames: the engine is set up and torn down, nothing is measured), and the
  share of a 3 s analysis spent outside the engine (argument checks, copy, JSON to objects);
- workers: python3 -m velmora.batch on 200 short files, one local worker against two;
- catalogue: N (default 10,000) short files (--seconds, default 0.5) through velmora.Catalogue, timing the database
  (looking up, writing) against the whole run.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import velmora
from velmora import _velmora

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "python", "tests"))
from conftest import signal, write_wav  # noqa: E402


def best(f, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def overhead():
    tiny = signal(512 / 44100, 44100)
    call = best(lambda: velmora.analyse(tiny, 44100), 200)
    song = signal(3, 44100)
    samples = np.ascontiguousarray(song, dtype=np.float32)
    whole = best(lambda: velmora.analyse(song, 44100), 10)
    engine = best(lambda: _velmora.analyse_array(samples, 44100.0, "64-bit float", 0, None, None), 10)
    text = _velmora.analyse_array(samples, 44100.0, "64-bit float", 0, None, None)[1]
    parse = best(lambda: json.loads(text), 50)
    print(f"overhead: a call on 512 frames {call * 1e3:.3f} ms (engine set-up included)")
    print(f"overhead: 3 s stereo at 44.1 kHz: {whole * 1e3:.2f} ms in all, {engine * 1e3:.2f} ms in the engine"
          f" and report; {(whole - engine) * 1e3:.3f} ms beyond it (JSON to objects {parse * 1e3:.3f} ms)")


def make(folder, count, seconds):
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(count):
        p = os.path.join(folder, f"s{i:05d}.wav")
        write_wav(p, signal(seconds, 22050, channels=1 + i % 2, seed=i % 50), 22050)
        paths.append(p)
    return paths


def workers(tmp):
    paths = make(os.path.join(tmp, "w"), 200, 3)
    listing = os.path.join(tmp, "list.txt")
    with open(listing, "w") as f:
        f.write("\n".join(paths) + "\n")
    results = {}
    for n in (1, 2):
        db = os.path.join(tmp, f"w{n}.sqlite")
        out = subprocess.run([sys.executable, "-m", "velmora.batch", "--scheduler", "local", "--workers", str(n),
                              "--files-from", listing, "--db", db], capture_output=True, text=True, check=True).stdout
        results[n] = float(out.rsplit(" in ", 1)[1].split()[0])
        print(f"workers: {n} local worker(s), 200 files of 3 s: {results[n]:.1f} s")
    print(f"workers: 2 against 1: {results[1] / results[2]:.2f}x (cores: {os.cpu_count()})")


def catalogue(tmp, count, seconds):
    paths = make(os.path.join(tmp, "c"), count, seconds)
    store = velmora.Catalogue(os.path.join(tmp, "c.sqlite"))
    in_db = 0.0
    started = time.perf_counter()
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        t = time.perf_counter()
        todo = [p for p in paths if store.done(p) is None]
        in_db += time.perf_counter() - t
        for row in pool.map(velmora.catalogue_row, todo):
            t = time.perf_counter()
            store.write(row)
            in_db += time.perf_counter() - t
    total = time.perf_counter() - started
    print(f"catalogue: {count} files of {seconds} s in {total:.1f} s; the database {in_db:.2f} s"
          f" ({100 * in_db / total:.2f} % of the run, {1e3 * in_db / count:.3f} ms a file)")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--files", type=int, default=10000)
    p.add_argument("--seconds", type=float, default=0.5, help="each catalogue file's length")
    p.add_argument("--only", choices=["overhead", "workers", "catalogue"])
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        if args.only in (None, "overhead"):
            overhead()
        if args.only in (None, "workers"):
            workers(tmp)
        if args.only in (None, "catalogue"):
            catalogue(tmp, args.files, args.seconds)


if __name__ == "__main__":
    main()
