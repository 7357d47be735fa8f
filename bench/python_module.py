#!/usr/bin/python3
"""Figures for the Python module, on demand (not part of the suite):

  PYTHONPATH=build/python/package /usr/bin/python3 bench/python_module.py [--only WHAT] [--runs R]
      [--files N] [--seconds S]

- overhead: a call's cost beyond the analysis: analyse() of an array too short to be
  analysed (512 frames: the engine is set up and torn down, nothing is measured), and the
  share of a 3 s analysis spent outside the engine (argument checks, copy, JSON to objects);
- workers: python3 -m velmora.batch on songs (default 60 paths of 3-minute 44.1 kHz stereo
  WAVs: 6 songs of distinct content, each under 10 names by hard links, so the page cache
  holds them and the disk is not what is measured), one local worker against two, R runs of
  each interleaved (default 3), medians; --songs and --song-seconds change them;
- catalogue: N (default 10,000) short files (S s each, default 0.5) through a catalogue as
  velmora.catalogue() runs it, R runs (default 3), medians, interleaved with the same files
  only analysed (analyse_path: the analysis and its JSON, what any use of it pays). The
  database's work is the lookup and the write (CPU time of the thread that does them) plus
  making the row beyond the analysis (stamp, content hash, CSV line, the JSON cut into record
  and windows, the dict): that part is measured on one thread, catalogue_row against
  analyse_path on every file in turn, and charged per file.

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


def songs(folder, count, seconds, distinct=6):
    """count paths of songs: `distinct` different ones, the rest hard links to them."""
    os.makedirs(folder, exist_ok=True)
    originals = []
    for i in range(min(distinct, count)):
        p = os.path.join(folder, f"song{i}.wav")
        write_wav(p, signal(seconds, 44100, channels=2, seed=i), 44100)
        originals.append(p)
    paths = list(originals)
    for i in range(len(originals), count):
        p = os.path.join(folder, f"song{i}.wav")
        os.link(originals[i % len(originals)], p)
        paths.append(p)
    return paths


def batch(listing, n, db):
    """One velmora.batch run on a local cluster: (timed run, with the cluster's start, CPU of
    the client with the scheduler, CPU of the workers), the CPU times start included."""
    started = time.perf_counter()
    out = subprocess.run([sys.executable, "-c", BATCH_CPU, "--scheduler", "local", "--workers", str(n),
                          "--files-from", listing, "--db", db, "-q"],
                         capture_output=True, text=True, check=True).stdout
    whole = time.perf_counter() - started
    summary, client, workers = out.rsplit("\n", 2)[0], *out.split()[-2:]
    return float(summary.rsplit(" in ", 1)[1].split()[0]), whole, float(client), float(workers)


def workers(tmp, runs, count, seconds):
    paths = songs(os.path.join(tmp, "w"), count, seconds)
    listing = os.path.join(tmp, "list.txt")
    with open(listing, "w") as f:
        f.write("\n".join(paths) + "\n")
    results, fixed, others = {1: [], 2: []}, {1: [], 2: []}, []
    print(f"workers: {load()} before")
    for run in range(runs):
        for n in (1, 2):
            db = os.path.join(tmp, f"w{n}-{run}.sqlite")
            with Others() as o:
                took, whole, client, worker = batch(listing, n, db)
            results[n].append((took, whole, client, worker))
            others.append(o.share)
            # The same again, every file skipped: what starting and stopping costs the CPU.
            fixed[n].append(batch(listing, n, db)[2:])
            print(f"workers: run {run + 1}, {n} local worker(s), {count} files of {seconds:g} s: {took:.2f} s"
                  f" ({whole:.2f} s with the cluster's start; CPU: client and scheduler {client:.2f} s,"
                  f" workers {worker:.2f} s, both with the start, which alone costs {fixed[n][-1][0]:.2f} s and"
                  f" {fixed[n][-1][1]:.2f} s; others took {100 * o.share:.0f} % of the cores)")
    took = {n: median([r[0] for r in results[n]]) for n in (1, 2)}
    # Net of the start: what the files cost the client with the scheduler, and the workers.
    client = {n: median([r[2] - f[0] for r, f in zip(results[n], fixed[n])]) for n in (1, 2)}
    worker = {n: median([r[3] - f[1] for r, f in zip(results[n], fixed[n])]) for n in (1, 2)}
    for n in (1, 2):
        print(f"workers: {n} worker(s), medians net of the start: client with scheduler {client[n]:.2f} s CPU"
              f" ({1e3 * client[n] / count:.1f} ms a file), workers {worker[n]:.2f} s CPU"
              f" ({1e3 * worker[n] / count:.0f} ms a file), over {took[n]:.2f} s")
    # On idle cores one worker takes its own CPU time (the client has the other core); two share
    # both cores with the client.
    ceiling = max(worker[1], client[1]) / max(worker[2] / 2, (worker[2] + client[2]) / 2)
    print(f"workers: medians of {runs}: 1 worker {took[1]:.2f} s, 2 workers {took[2]:.2f} s: {took[1] / took[2]:.2f}x;"
          f" with the cluster's start {median([r[1] for r in results[1]]):.2f} s and"
          f" {median([r[1] for r in results[2]]):.2f} s; from the CPU times, {ceiling:.2f}x on {os.cpu_count()} idle"
          f" cores (others took {100 * median(others):.0f} % of the cores; {load()} after)")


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
            work = _velmora.catalogue_row if timed else _velmora.analyse_path
            pending.append(pool.submit(work, p, 0, None, None, None))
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


def row_cost(paths):
    """CPU time a file of making its row beyond analysing it, on one thread: catalogue_row
    against analyse_path, in turn on each file so both meet the same machine."""
    extra = 0.0
    for p in paths:
        c = time.thread_time()
        _velmora.analyse_path(p, 0, None, None, None)
        bare = time.thread_time() - c
        c = time.thread_time()
        _velmora.catalogue_row(p, 0, None, None, None)
        extra += time.thread_time() - c - bare
    return extra / len(paths)


def catalogue(tmp, count, seconds, runs):
    paths = make(os.path.join(tmp, "c"), count, seconds)
    catalogue_once(paths[:200], os.path.join(tmp, "warm.sqlite"), True)
    making = median([row_cost(paths[:2000]) for _ in range(runs)])
    print(f"catalogue: {load()} before")
    runs_with, runs_without, others = [], [], []
    for run in range(runs):
        with Others() as o:
            runs_with.append(catalogue_once(paths, os.path.join(tmp, f"c{run}.sqlite"), True))
        others.append(o.share)
        with Others() as o:
            runs_without.append(catalogue_once(paths, None, False))
        others.append(o.share)
        total, spent, wall, cpu = runs_with[-1]
        print(f"catalogue: run {run + 1}: {total:.2f} s with the catalogue ({runs_without[-1][0]:.2f} s without); the"
              f" database {wall:.3f} s wall, {cpu:.3f} s CPU of the run's {spent:.2f} s"
              f" (others took {100 * o.share:.0f} % of the cores)")
    total, spent, wall, cpu = (median([r[i] for r in runs_with]) for i in range(4))
    bare, bare_cpu = median([r[0] for r in runs_without]), median([r[1] for r in runs_without])
    rows = making * count
    print(f"catalogue: medians of {runs}, {count} files of {seconds} s: run {total:.2f} s, {spent:.2f} s of CPU;"
          f" lookups and writes {wall:.3f} s wall, {cpu:.3f} s CPU ({1e3 * cpu / count:.3f} ms a file); making the"
          f" rows {1e3 * making:.3f} ms a file beyond the analysis ({rows:.3f} s)")
    print(f"catalogue: the database's share of the run's CPU time: {100 * (cpu + rows) / spent:.2f} %"
          f" ({100 * cpu / spent:.2f} % lookups and writes, {100 * rows / spent:.2f} % making the rows)")
    print(f"catalogue: the same files only analysed: {bare:.2f} s, {bare_cpu:.2f} s of CPU; the catalogue adds"
          f" {100 * (total - bare) / bare:+.1f} % of run time, {100 * (spent - bare_cpu) / bare_cpu:+.1f} % of CPU"
          f" (others took {100 * median(others):.0f} % of the cores; {load()} after)")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--files", type=int, default=10000)
    p.add_argument("--seconds", type=float, default=0.5, help="each catalogue file's length")
    p.add_argument("--songs", type=int, default=60, help="the worker runs' files")
    p.add_argument("--song-seconds", type=float, default=180, help="each worker run file's length")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--only", choices=["overhead", "workers", "catalogue"])
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        if args.only in (None, "overhead"):
            overhead()
        if args.only in (None, "workers"):
            workers(tmp, args.runs, args.songs, args.song_seconds)
        if args.only in (None, "catalogue"):
            catalogue(tmp, args.files, args.seconds, args.runs)


if __name__ == "__main__":
    main()
