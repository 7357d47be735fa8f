#!/usr/bin/python3
"""Figures for the Python module, on demand (not part of the suite):

  PYTHONPATH=build/python/package /usr/bin/python3 bench/python_module.py [--only WHAT] [--runs R]
      [--files N] [--seconds S]

- overhead: a call's cost beyond the analysis: analyse() of an array too short to be
  analysed (512 frames: the engine is set up and torn down, nothing is measured), and the
  share of a 3 s analysis spent outside the engine (argument checks, copy, JSON to objects);
- workers: python3 -m velmora.batch on 200 files of 3 s, one local worker against two, R runs
  of each interleaved (default 3), medians;
- catalogue: N (default 10,000) short files (S s each, default 0.5) through a catalogue as
  velmora.catalogue() runs it, timing the database (looking up and writing: wall and CPU
  time of the thread that does it) against the whole run, R runs (default 3), medians;
  interleaved with the same files analysed without a catalogue, for what it adds in all.

Each figure comes with what else the machine did meanwhile: the CPU time the system spent
outside this benchmark and its processes, as a share of all cores (from /proc/stat), and the
load average, since these machines are shared.
"""
import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile
import statistics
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
    engine = best(lambda: _velmora.analyse_array(samples, 44100.0, "64-bit float", 0, None, None, None), 10)
    text = _velmora.analyse_array(samples, 44100.0, "64-bit float", 0, None, None, None)[1]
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


def busy_jiffies():
    """(busy, all) CPU time of the whole machine so far, in clock ticks."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + fields[4]
    return sum(fields[:8]) - idle, sum(fields[:8])


class Others:
    """The share of all cores that other work took during a stretch: the machine's busy time
    less ours (this process and its children, workers included)."""

    def __enter__(self):
        self.machine = busy_jiffies()
        self.ours = os.times()
        return self

    def __exit__(self, *exc):
        busy, total = busy_jiffies()
        ours = os.times()
        tick = os.sysconf("SC_CLK_TCK")
        mine = sum(b - a for a, b in zip(self.ours[:4], ours[:4])) * tick
        spent = total - self.machine[1]
        self.share = max(0.0, (busy - self.machine[0] - mine) / spent) if spent else 0.0


def median(values):
    return statistics.median(values)


def load():
    return "load average " + " ".join(f"{v:.1f}" for v in os.getloadavg())


# velmora.batch, then the CPU time of its own process (the client, with a local cluster's
# scheduler) and of its children (the workers, ended and waited for by then).
BATCH_CPU = """
import resource, sys
from velmora import batch
sys.argv[0] = "velmora.batch"
code = batch.main(sys.argv[1:])
cpu = [resource.getrusage(w) for w in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN)]
print(*(f"{u.ru_utime + u.ru_stime:.3f}" for u in cpu))
sys.exit(code)
"""


def workers(tmp, runs):
    paths = make(os.path.join(tmp, "w"), 200, 3)
    listing = os.path.join(tmp, "list.txt")
    with open(listing, "w") as f:
        f.write("\n".join(paths) + "\n")
    times, whole, others = {1: [], 2: []}, {1: [], 2: []}, []
    print(f"workers: {load()} before")
    for run in range(runs):
        for n in (1, 2):
            db = os.path.join(tmp, f"w{n}-{run}.sqlite")
            with Others() as o:
                started = time.perf_counter()
                out = subprocess.run([sys.executable, "-c", BATCH_CPU, "--scheduler", "local", "--workers", str(n),
                                      "--files-from", listing, "--db", db],
                                     capture_output=True, text=True, check=True).stdout
                whole[n].append(time.perf_counter() - started)
            summary, client, workers = out.rsplit("\n", 2)[0], *out.split()[-2:]
            times[n].append(float(summary.rsplit(" in ", 1)[1].split()[0]))
            others.append(o.share)
            print(f"workers: run {run + 1}, {n} local worker(s), 200 files of 3 s: {times[n][-1]:.2f} s"
                  f" ({whole[n][-1]:.2f} s with the cluster's start; CPU: client and scheduler {float(client):.2f} s,"
                  f" workers {float(workers):.2f} s, both with the start; others took {100 * o.share:.0f} % of the"
                  f" cores)")
    one, two = median(times[1]), median(times[2])
    print(f"workers: medians of {runs}: 1 worker {one:.2f} s, 2 workers {two:.2f} s: {one / two:.2f}x;"
          f" with the cluster's start {median(whole[1]):.2f} s and {median(whole[2]):.2f} s"
          f" (cores: {os.cpu_count()}; others took {100 * median(others):.0f} % of the cores; {load()} after)")


def catalogue_once(paths, db, timed):
    """velmora.catalogue()'s loop, with the database calls timed: (run, run CPU, db wall, db CPU)."""
    store = _velmora.Catalogue(db) if timed else None
    wall = cpu = 0.0
    pending = collections.deque()
    started, used = time.perf_counter(), os.times()

    def write(row):
        nonlocal wall, cpu
        t, c = time.perf_counter(), time.thread_time()
        store.write(row)
        wall += time.perf_counter() - t
        cpu += time.thread_time() - c

    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        for p in paths:
            if timed:
                t, c = time.perf_counter(), time.thread_time()
                found = store.done(p, 0, None, None, None)
                wall += time.perf_counter() - t
                cpu += time.thread_time() - c
                if found is not None:
                    continue
            pending.append(pool.submit(_velmora.catalogue_row, p, 0, None, None, None))
            while pending and pending[0].done():
                row = pending.popleft().result()
                if timed:
                    write(row)
        while pending:
            row = pending.popleft().result()
            if timed:
                write(row)
    now = os.times()
    return time.perf_counter() - started, now.user + now.system - used.user - used.system, wall, cpu


def catalogue(tmp, count, seconds, runs):
    paths = make(os.path.join(tmp, "c"), count, seconds)
    catalogue_once(paths[:200], os.path.join(tmp, "warm.sqlite"), True)
    print(f"catalogue: {load()} before")
    runs_with, runs_without, others = [], [], []
    for run in range(runs):
        with Others() as o:
            runs_with.append(catalogue_once(paths, os.path.join(tmp, f"c{run}.sqlite"), True))
        others.append(o.share)
        with Others() as o:
            runs_without.append(catalogue_once(paths, None, False)[0])
        others.append(o.share)
        total, spent, wall, cpu = runs_with[-1]
        print(f"catalogue: run {run + 1}: {total:.2f} s with the catalogue ({runs_without[-1]:.2f} s without); the"
              f" database {wall:.3f} s wall, {cpu:.3f} s CPU of the run's {spent:.2f} s"
              f" (others took {100 * o.share:.0f} % of the cores)")
    total, spent, wall, cpu = (median([r[i] for r in runs_with]) for i in range(4))
    bare = median(runs_without)
    print(f"catalogue: medians of {runs}, {count} files of {seconds} s: run {total:.2f} s; the database"
          f" {wall:.3f} s wall ({100 * wall / total:.2f} % of the run, {1e3 * wall / count:.3f} ms a file),"
          f" {cpu:.3f} s CPU ({100 * cpu / spent:.2f} % of the run's CPU time, {1e3 * cpu / count:.3f} ms a file)")
    print(f"catalogue: the same files without a catalogue (no lookup, no write): {bare:.2f} s; the catalogue adds"
          f" {100 * (total - bare) / bare:+.1f} % (others took {100 * median(others):.0f} % of the cores; {load()} after)")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--files", type=int, default=10000)
    p.add_argument("--seconds", type=float, default=0.5, help="each catalogue file's length")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--only", choices=["overhead", "workers", "catalogue"])
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        if args.only in (None, "overhead"):
            overhead()
        if args.only in (None, "workers"):
            workers(tmp, args.runs)
        if args.only in (None, "catalogue"):
            catalogue(tmp, args.files, args.seconds, args.runs)


if __name__ == "__main__":
    main()
