"""Catalogue files on many machines: ``python3 -m velmora.batch``.

Files are Dask tasks; workers run the engine (``velmora.catalogue_row``) and send each file's
row back; this client writes the rows to the SQLite catalogue as they complete, one
transaction each. Dask gives the tasks of a worker that dies to the others, and each task's
result reaches the client once, so every file is recorded once. A re-run skips what the
catalogue holds unchanged, so a batch stopped at any point is finished by running it again.
"""

from __future__ import annotations

import argparse
import sys
import time
from typing import Optional, Sequence

import velmora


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
    p.add_argument("--workers", type=int, default=None, help="with --scheduler local: worker processes (default: cores)")
    p.add_argument("-q", "--quiet", action="store_true", help="only errors and the closing count")
    return p.parse_args(argv)


def run(args: argparse.Namespace) -> int:
    from dask.distributed import Client, LocalCluster, as_completed

    paths = read_list(args.files_from)
    store = velmora.Catalogue(args.db)
    todo, skipped = [], 0
    for path in dict.fromkeys(paths):  # a path listed twice is one file
        if store.done(path, args.target, args.from_, args.to) is None:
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
    started = time.monotonic()
    try:
        futures = client.map(
            velmora.catalogue_row, todo, target=args.target, from_=args.from_, to=args.to, pure=False
        )
        owner = {f.key: p for f, p in zip(futures, todo)}
        for future in as_completed(futures):
            path = owner[future.key]
            try:
                row = future.result()
            except Exception as e:  # a task no worker could finish: left for the next run
                print(f"{path}: error: not analysed ({type(e).__name__}: {e}); run again to retry", file=sys.stderr)
                lost += 1
                continue
            store.write(row)
            if velmora._status(row["csv"]) == "ok":
                analysed += 1
            else:
                failed += 1
                error = velmora._error(row["csv"])
                print(f"{path}: error: {error}", file=sys.stderr)
            future.release()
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
