"""Catalogue files on many machines: ``python3 -m velmora.batch``.

Files are Dask tasks of a few files each; workers run the engine (``velmora.catalogue_row``)
and send the rows back; this client writes each row to the SQLite catalogue as its task
completes, one transaction per file. Dask gives the tasks of a worker that dies to the
others, and each task's result reaches the client once, so every file is recorded once. A
re-run skips what the catalogue holds unchanged, so a batch stopped at any point is finished
by running it again.
"""

from __future__ import annotations

import argparse
import importlib
import os
import sys
import time
from typing import Any, Optional, Sequence

import velmora

# Dask spends a few milliseconds of the scheduler's, the client's and the worker's time on
# every task, as much as the analysis of a 3 s file: short files go several to a task. A task
# stops taking files at this many bytes, so long songs still go one or two at a time and the
# last tasks do not leave cores idle.
MAX_FILES_PER_TASK = 32
TASK_BYTES = 8 << 20
TASKS_PER_WORKER = 8


def read_list(name: str) -> list[str]:
    stream = sys.stdin if name == "-" else open(name, encoding="utf-8")
    with stream:
        return [line.rstrip("\r\n") for line in stream if line.strip()]


def parse(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    p = argparse.ArgumentParser(
        prog="python3 -m velmora.batch",
        description="Analyse files on a Dask cluster into an SQLite catalogue (as analyse --db).",
    )
    p.add_argument("--scheduler", required=True, help="the Dask scheduler's address (tcp://host:8786), or 'local'")
    p.add_argument("--files-from", required=True, metavar="LIST", help="paths one a line ('-': standard input)")
    p.add_argument("--db", required=True, metavar="FILE", help="the SQLite catalogue to fill")
    p.add_argument("--target", default="mix", choices=velmora.TARGETS)
    p.add_argument("--from", dest="from_", type=float, metavar="SECONDS")
    p.add_argument("--to", type=float, metavar="SECONDS")
    p.add_argument(
        "--reference",
        metavar="FILE",
        help="judge against a reference, as the tool's --reference: a profile (velmora-tessaly-cli profile) or an"
        " audio file, measured once here",
    )
    p.add_argument("--workers", type=int, default=None, help="with --scheduler local: worker processes (default: cores)")
    p.add_argument(
        "--files-per-task",
        type=int,
        default=None,
        metavar="N",
        help=f"at most N files a task (default: up to {MAX_FILES_PER_TASK}, fewer for large files or few files)",
    )
    p.add_argument("-q", "--quiet", action="store_true", help="only errors and the closing count")
    args = p.parse_args(argv)
    if args.files_per_task is not None and args.files_per_task < 1:
        p.error("--files-per-task must be 1 or more")
    for name, value in (("--from", args.from_), ("--to", args.to)):
        if value is not None and not 0 <= value < float("inf"):
            p.error(f"{name} must be a time of 0 s or more, not {value}")
    if args.from_ is not None and args.to is not None and args.from_ >= args.to:
        p.error("--from must come before --to")
    return args


def catalogue_rows(paths: list[str], target: str, from_: Optional[float], to: Optional[float], reference: Any):
    """One task: the rows of a few files, in order."""
    return [velmora.catalogue_row(p, target, from_, to, reference) for p in paths]


def tasks_of(paths: list[str], workers: int, limit: Optional[int]) -> list[list[str]]:
    """The files in tasks: enough tasks to keep every worker busy to the end, each few
    enough files that Dask's cost per task is shared by many short ones."""
    most = limit or max(1, min(MAX_FILES_PER_TASK, len(paths) // (TASKS_PER_WORKER * max(1, workers))))
    tasks: list[list[str]] = []
    held = 0
    for path in paths:
        try:
            size = os.stat(path).st_size
        except OSError:
            size = 0  # a missing file is an error row, quickly made
        if not tasks or len(tasks[-1]) >= most or (limit is None and held + size > TASK_BYTES):
            tasks.append([])
            held = 0
        tasks[-1].append(path)
        held += size
    return tasks


def run(args: argparse.Namespace) -> int:
    from dask.distributed import Client, LocalCluster, as_completed

    try:
        reference = velmora._reference(args.reference)
    except OSError as e:
        print(f"--reference {args.reference}: {e.strerror}", file=sys.stderr)
        return 1
    paths = read_list(args.files_from)
    store = velmora.Catalogue(args.db)
    todo, skipped = [], 0
    for path in dict.fromkeys(paths):  # a path listed twice is one file
        if store.done(path, args.target, args.from_, args.to, reference) is None:
            todo.append(path)
        else:
            skipped += 1

    cluster = None
    if args.scheduler == "local":
        # One thread per worker process: the engine holds no GIL, but processes keep a crash
        # in one file's decoder from taking the others with it.
        cluster = LocalCluster(
            n_workers=args.workers, threads_per_worker=1, host="127.0.0.1", dashboard_address=None, processes=True
        )
        client = Client(cluster)
    else:
        client = Client(args.scheduler)

    analysed = failed = lost = 0
    try:
        # The workers load the engine now, all at once, rather than each in its first task.
        client.run(importlib.import_module, "velmora.batch")
        started = time.monotonic()
        # Sent to each worker once, not with every task.
        shared = client.scatter(reference, broadcast=True) if reference is not None else None
        options = (args.target, args.from_, args.to, shared)
        workers = sum(client.nthreads().values()) or 1
        owner: dict[str, list[str]] = {}

        def submit(files: list[str]):
            future = client.submit(catalogue_rows, files, *options, pure=False)
            owner[future.key] = files
            return future

        running = as_completed([submit(files) for files in tasks_of(todo, workers, args.files_per_task)])
        for future in running:
            files = owner.pop(future.key)
            try:
                rows = future.result()
            except Exception as e:
                if len(files) > 1:
                    # Perhaps one file kills its worker: alone, the others are still recorded.
                    running.update(submit([f]) for f in files)
                    continue
                # A task no worker could finish: left for the next run.
                print(f"{files[0]}: error: not analysed ({type(e).__name__}: {e}); run again to retry",
                      file=sys.stderr)
                lost += 1
                continue
            finally:
                future.release()
            for path, row in zip(files, rows):
                store.write(row)
                if velmora._status(row["csv"]) == "ok":
                    analysed += 1
                else:
                    failed += 1
                    print(f"{path}: error: {velmora._error(row['csv'])}", file=sys.stderr)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    summary = f"{len(todo) + skipped} files: {analysed} analysed"
    if failed:
        summary += f", {failed} could not be read"
    if lost:
        summary += f", {lost} not analysed"
    if skipped:
        summary += f", {skipped} skipped (already in {args.db} and unchanged)"
    print(f"{summary} in {time.monotonic() - started:.1f} s")
    return 1 if failed or lost else 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    return run(parse(argv))


if __name__ == "__main__":
    sys.exit(main())
