"""The catalogue: the tool's --db, the module's catalogue(), the Dask batch, and what survives
a kill."""
import json
import os
import shutil
import signal as signals
import sqlite3
import subprocess
import sys
import time

import pytest

import velmora
from conftest import CLI, run_cli, signal, write_wav


def make_files(folder, count, seconds=2.5):
    folder.mkdir(exist_ok=True)
    paths = []
    for i in range(count):
        p = folder / f"song{i:04d}.wav"
        write_wav(p, signal(seconds, 22050, channels=1 + i % 2, seed=i, sub=0.1 + 0.05 * (i % 9)), 22050)
        paths.append(str(p))
    return paths


def rows(db):
    with sqlite3.connect(db) as c:
        return {r[0]: r[1:] for r in c.execute("SELECT file, status, csv, record, windows, hash, size FROM files")}


def tool_csv(paths, *options):
    out = subprocess.run([CLI, "analyse", "--csv", *map(str, options), *paths], capture_output=True).stdout
    return out.decode().splitlines(keepends=True)[1:]


def catalogue_csv(db, paths):
    stored = rows(db)
    return [stored[p][1] for p in paths]


@pytest.fixture(scope="module")
def batch(tmp_path_factory, cli):
    d = tmp_path_factory.mktemp("batch")
    paths = make_files(d / "songs", 24)
    bad = d / "songs" / "bad.wav"
    bad.write_bytes(b"RIFF" + bytes(40))
    return d, paths + [str(bad), str(d / "gone.wav")]


def test_a_rerun_skips_what_is_unchanged_and_redoes_what_changed(batch, tmp_path):
    _, paths = batch
    some = [shutil.copy(p, tmp_path) for p in paths[:3] + paths[-2:-1]] + paths[-1:]
    db = tmp_path / "c.sqlite"
    first = run_cli("analyse", "--db", db, "-q", *some)
    assert first.returncode == 1  # the bad and the missing file
    before = rows(db)
    assert set(before) == set(some)

    changed = tmp_path / "changed.wav"
    write_wav(changed, signal(3, 22050, seed=99, sub=0.9), 22050)
    os.replace(changed, some[1])
    again = run_cli("analyse", "--db", db, "--csv", *some)
    # Stored rows stand in for the files they hold in the export, in the order given.
    assert again.stdout.splitlines(keepends=True)[1:] == [line.replace("\r\n", "\n") for line in tool_csv(some)]
    assert "3 files skipped" in again.stderr  # the missing file is never "unchanged"
    after = rows(db)
    assert after[some[1]][4] != before[some[1]][4] and after[some[1]][2] != before[some[1]][2]
    assert {p: after[p] for p in some if p != some[1]} == {p: before[p] for p in some if p != some[1]}
    for export in (["--jsonl"], ["--jsonl", "-v"]):
        stored = run_cli("analyse", "--db", db, *export, *some)
        assert "4 files skipped" in stored.stderr
        assert stored.stdout == run_cli("analyse", *export, *some).stdout


def test_a_verdict_against_a_reference_is_another_question(batch, tmp_path):
    _, paths = batch
    some = paths[:3]
    profile = tmp_path / "ref.json"
    assert run_cli("profile", paths[5], paths[6], "-o", profile, "-q").returncode == 0
    db = tmp_path / "c.sqlite"
    assert run_cli("analyse", "--db", db, "-q", *some).returncode == 0
    # (options, files the run may skip): rows held for the built-in targets do not answer a
    # run against the reference, and the other way round.
    for options, skipped in ((["--reference", profile], 0), (["--reference", profile], 3), ([], 0)):
        run = run_cli("analyse", "--db", db, "--csv", *options, *some)
        assert run.returncode == 0
        assert (f"{skipped} files skipped" in run.stderr) == (skipped > 0)
        assert run.stdout == run_cli("analyse", "--csv", *options, *some).stdout


@pytest.mark.parametrize("target,start,end", [("mix", None, None), ("kick", 0.5, 2.0)])
def test_the_module_catalogues_as_the_tool_does(batch, tmp_path, target, start, end):
    _, paths = batch
    some = paths[4:8] + paths[-2:]
    section = (["--from", start] if start is not None else []) + (["--to", end] if end is not None else [])
    run_cli("analyse", "--db", tmp_path / "tool.sqlite", "--target", target, *section, "-q", *some)
    result = velmora.catalogue(some, tmp_path / "py.sqlite", target=target, from_=start, to=end, jobs=2)
    assert result == {"analysed": some[:4], "failed": some[4:], "skipped": []}
    tool, ours = rows(tmp_path / "tool.sqlite"), rows(tmp_path / "py.sqlite")
    assert ours == tool
    # The tool takes what the module catalogued for the same question, and only that.
    same = run_cli("analyse", "--db", tmp_path / "py.sqlite", "--target", target, *section, *some)
    assert f"{len(some) - 1} files skipped" in same.stderr
    other = run_cli("analyse", "--db", tmp_path / "py.sqlite", "--target", "bass", *some)
    assert "skipped" not in other.stderr


def test_a_catalogue_against_a_reference_is_the_tools_and_stands_apart(batch, tmp_path):
    _, paths = batch
    some = paths[8:11] + paths[-2:]  # three songs, the bad and the missing file
    ref, other = tmp_path / "ref.json", tmp_path / "other.json"
    assert run_cli("profile", paths[12], paths[13], "-o", ref, "-q").returncode == 0
    assert run_cli("profile", paths[14], "-o", other, "-q").returncode == 0
    tool_db, py_db = tmp_path / "tool.sqlite", tmp_path / "py.sqlite"
    run_cli("analyse", "--db", tool_db, "--reference", ref, "-q", *some)
    assert velmora.catalogue(some, py_db, reference=ref) == {"analysed": some[:3], "failed": some[3:], "skipped": []}
    assert rows(py_db) == rows(tool_db)
    assert catalogue_csv(py_db, some) == tool_csv(some, "--reference", ref)
    # (reference of the next run, files it may skip): the same profile as a dict is the same
    # question; another profile, none, and the first again after them are not.
    for given, skipped in ((ref, 4), (json.loads(ref.read_text()), 4), (other, 0), (None, 0), (ref, 0)):
        assert len(velmora.catalogue(some, py_db, reference=given)["skipped"]) == skipped, given
    assert catalogue_csv(py_db, some) == tool_csv(some, "--reference", ref)
    again = run_cli("analyse", "--db", py_db, "--reference", ref, *some)
    assert "4 files skipped" in again.stderr


def run_batch(*args, **kw):
    return subprocess.run([sys.executable, "-m", "velmora.batch", *map(str, args)], capture_output=True, text=True,
                          **kw)


def test_a_local_cluster_batch_equals_the_tools_csv(batch, tmp_path):
    _, paths = batch
    listing = tmp_path / "list.txt"
    listing.write_text("\n".join(paths) + "\n")
    db = tmp_path / "c.sqlite"
    p = run_batch("--scheduler", "local", "--workers", 2, "--files-from", listing, "--db", db, timeout=300)
    assert p.returncode == 1, p.stderr  # the bad and the missing file
    assert f"{len(paths)} files: {len(paths) - 2} analysed, 2 could not be read" in p.stdout
    assert catalogue_csv(db, paths) == tool_csv(paths)
    again = run_batch("--scheduler", "local", "--workers", 1, "--files-from", listing, "--db", db, timeout=300)
    assert f"0 analysed, 1 could not be read, {len(paths) - 1} skipped" in again.stdout  # the missing file is retried


def test_a_local_cluster_batch_against_a_reference_equals_the_tools_csv(batch, tmp_path):
    _, paths = batch
    ref = tmp_path / "ref.json"
    assert run_cli("profile", paths[0], paths[1], "-o", ref, "-q").returncode == 0
    listing = tmp_path / "list.txt"
    listing.write_text("\n".join(paths) + "\n")
    db = tmp_path / "c.sqlite"
    # Four files a task, so the bad and the missing file share tasks with good ones.
    p = run_batch("--scheduler", "local", "--workers", 2, "--files-from", listing, "--db", db, "--reference", ref,
                  "--files-per-task", 4, timeout=300)
    assert p.returncode == 1, p.stderr
    assert f"{len(paths)} files: {len(paths) - 2} analysed, 2 could not be read" in p.stdout
    assert catalogue_csv(db, paths) == tool_csv(paths, "--reference", ref)
    tool = run_cli("analyse", "--db", db, "--reference", ref, *paths)
    assert f"{len(paths) - 1} files skipped" in tool.stderr
    refused = run_batch("--scheduler", "local", "--files-from", listing, "--db", db, "--reference", listing)
    assert refused.returncode == 1 and f"--reference {listing}:" in refused.stderr


def wait_for_rows(db, count, process, limit=120):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with sqlite3.connect(db) as c:
                if c.execute("SELECT count(*) FROM files").fetchone()[0] >= count:
                    return
        except sqlite3.OperationalError:
            pass  # not created yet
        time.sleep(0.05)
    raise AssertionError("the batch did not get far enough to be interrupted")


@pytest.mark.slow
def test_sigkill_of_analyse_db_loses_nothing_and_a_resume_completes(tmp_path, cli):
    paths = make_files(tmp_path / "songs", 300, seconds=3)
    listing = tmp_path / "list.txt"
    listing.write_text("\n".join(paths) + "\n")
    db = tmp_path / "c.sqlite"
    for interrupt_at in (40, 150):
        p = subprocess.Popen([CLI, "analyse", "--db", db, "-q", "-j", "2", "--files-from", listing],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_rows(db, interrupt_at, p)
        p.send_signal(signals.SIGKILL)
        p.wait()
        with sqlite3.connect(db) as c:
            assert c.execute("PRAGMA integrity_check").fetchone() == ("ok",)
            kept = c.execute("SELECT count(*) FROM files WHERE status = 'ok' AND windows IS NOT NULL"
                             " AND hash IS NOT NULL AND record IS NOT NULL").fetchone()[0]
        assert interrupt_at <= kept < len(paths)
    done = run_cli("analyse", "--db", db, "--files-from", listing)
    assert done.returncode == 0 and f"{kept} files skipped" in done.stderr
    assert catalogue_csv(db, paths) == tool_csv(paths)


@pytest.mark.slow
def test_a_worker_killed_mid_batch_loses_nothing_and_records_nothing_twice(tmp_path, cli):
    from dask.distributed import Client, LocalCluster

    paths = make_files(tmp_path / "songs", 300, seconds=3)
    listing = tmp_path / "list.txt"
    listing.write_text("\n".join(paths) + "\n")
    db = tmp_path / "c.sqlite"
    with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None) as cluster, \
            Client(cluster) as client:
        p = subprocess.Popen([sys.executable, "-m", "velmora.batch", "--scheduler", cluster.scheduler_address,
                              "--files-from", listing, "--db", db], stdout=subprocess.PIPE, text=True)
        wait_for_rows(db, 60, p)
        victim = next(iter(client.run(os.getpid).values()))
        os.kill(victim, signals.SIGKILL)
        out, _ = p.communicate(timeout=600)
    assert p.returncode == 0 and f"{len(paths)} files: {len(paths)} analysed" in out
    with sqlite3.connect(db) as c:
        # Rows are only ever added: a file written twice would have replaced its row and
        # taken a new rowid past the count.
        assert c.execute("SELECT count(*), max(rowid) FROM files").fetchone() == (len(paths), len(paths))
    assert catalogue_csv(db, paths) == tool_csv(paths)


class Poison:
    """A worker plugin: a file named poison.wav kills the worker process that analyses it, as a
    decoder's crash would, on every worker the scheduler starts."""

    def setup(self, worker):
        import velmora as engine

        analyse = engine.catalogue_row

        def row(path, *args, **kw):
            if os.path.basename(path) == "poison.wav":
                os._exit(1)
            return analyse(path, *args, **kw)

        engine.catalogue_row = row


@pytest.mark.slow
def test_a_file_that_kills_its_workers_is_left_and_its_task_mates_recorded(batch, tmp_path):
    from dask.distributed import Client, LocalCluster

    _, paths = batch
    poison = tmp_path / "poison.wav"
    shutil.copy(paths[0], poison)
    files = paths[:5] + [str(poison)] + paths[5:11]
    listing = tmp_path / "list.txt"
    listing.write_text("\n".join(files) + "\n")
    db = tmp_path / "c.sqlite"
    others = [f for f in files if f != str(poison)]
    with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None) as cluster, \
            Client(cluster) as client:
        client.register_worker_plugin(Poison())
        first = run_batch("--scheduler", cluster.scheduler_address, "--files-from", listing, "--db", db,
                          "--files-per-task", 4, timeout=600)
        # A file running beside the poison on a worker it kills may be left too, but not the
        # other three of its task: those are run again one a task.
        assert first.returncode == 1 and f"{poison}: error: not analysed" in first.stderr
        assert set(rows(db)) <= set(others) and len(rows(db)) > len(others) - 3
        second = run_batch("--scheduler", cluster.scheduler_address, "--files-from", listing, "--db", db,
                           timeout=600)
    assert second.returncode == 1 and f"{poison}: error: not analysed" in second.stderr
    assert sorted(rows(db)) == sorted(others)
    assert catalogue_csv(db, others) == tool_csv(others)


def test_a_file_that_is_not_a_catalogue_is_refused_and_left_alone(batch, tmp_path):
    _, paths = batch
    foreign = tmp_path / "foreign.db"
    with sqlite3.connect(foreign) as c:
        c.execute("CREATE TABLE files (name TEXT, owner TEXT)")
    song = tmp_path / "song.wav"
    shutil.copy(paths[0], song)
    for target, words in [(foreign, "not a catalogue's"), (song, "not a database")]:
        before = target.read_bytes()
        p = run_cli("analyse", "--db", target, paths[1])
        assert p.returncode == 1 and words in p.stderr
        with pytest.raises(OSError, match=words):
            velmora.catalogue([paths[1]], target)
        assert target.read_bytes() == before
        assert not os.path.exists(f"{target}-wal")
