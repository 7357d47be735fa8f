"""The low-end analysis and filter chain of velmora-tessaly-cli, for Python.

``analyse`` reads a file or a numpy array and returns what ``velmora-tessaly-cli analyse
--json`` says of it: the verdict on the whole input, its texts, how many analyses agree, the
loudness figures and every analysis window, as dicts and lists under the same names.
``render`` plays an array through the chain and returns the output, sample for sample what
``velmora-tessaly-cli render --bits 32f`` writes for the same samples. ``profile`` measures
music the user trusts into a reference profile, as ``velmora-tessaly-cli profile`` does;
``analyse`` and ``render`` judge against one with ``reference=``. ``catalogue`` records
files in an SQLite catalogue, as ``analyse --db`` does; ``python3 -m velmora.batch`` spreads a
catalogue over machines with Dask.

The engine runs without the GIL, so threads analyse in parallel.
"""

from __future__ import annotations

import collections
import contextlib
import csv as _csv
import errno
import json
import os
import secrets
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Iterable, Optional, Union

import numpy as np

from . import _velmora

__all__ = [
    "AudioFileError", "ProfileError", "analyse", "render", "profile", "catalogue", "catalogue_row", "Catalogue",
    "TARGETS", "__version__",
]

__version__: str = _velmora.version
TARGETS = tuple(_velmora.targets)

_RATE_RANGE = (22050.0, 192000.0)


def _target_index(target: str) -> int:
    if target not in TARGETS:
        raise ValueError(f"target must be one of {', '.join(TARGETS)}, not {target!r}")
    return TARGETS.index(target)


def _seconds(name: str, value: Optional[float]) -> Optional[float]:
    if value is None:
        return None
    try:
        seconds = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a time in seconds, not {value!r}") from None
    if not np.isfinite(seconds) or seconds < 0:
        raise ValueError(f"{name} must be a time of 0 s or more, not {value!r}")
    return seconds


def _section(from_: Optional[float], to: Optional[float]) -> tuple[Optional[float], Optional[float]]:
    start, end = _seconds("from_", from_), _seconds("to", to)
    if start is not None and end is not None and start >= end:
        raise ValueError(f"from_ must come before to (got {from_} and {to})")
    return start, end


class AudioFileError(OSError):
    """A file the tool would refuse: unreadable, unrecognised, cut off, damaged, or too short
    for the section asked of it. ``filename`` names it, ``strerror`` says why."""

    def __str__(self) -> str:
        return f"{self.filename}: {self.strerror}"


class ProfileError(OSError):
    """A reference profile file the tool would refuse: not a profile, made by a newer version,
    empty, or with figures missing or not finite. ``filename`` names it, ``strerror`` says why."""

    def __str__(self) -> str:
        return f"{self.filename}: {self.strerror}"


def _file_error(path: str, message: str) -> OSError:
    if message == "no such file":
        return FileNotFoundError(errno.ENOENT, message, path)
    return AudioFileError(errno.EINVAL, message, path)


def _samples(array: Any, what: str = "samples") -> tuple[np.ndarray, str]:
    """The array as C-ordered float32 frames x channels, and its depth as the reports name it."""
    a = np.asarray(array)
    if a.dtype == np.float32:
        depth = "32-bit float"
    elif a.dtype == np.float64:
        depth = "64-bit float"
    else:
        raise ValueError(f"{what} must be float32 or float64, not {a.dtype}")
    if a.ndim == 1:
        a = a[:, np.newaxis]
    if a.ndim != 2 or a.shape[1] not in (1, 2):
        raise ValueError(f"{what} must be frames x channels, mono or stereo; got shape {np.shape(array)}")
    return np.ascontiguousarray(a, dtype=np.float32), depth


def _rate(sample_rate: Any) -> float:
    if sample_rate is None:
        raise ValueError("an array needs its sample_rate")
    rate = float(sample_rate)
    if not _RATE_RANGE[0] <= rate <= _RATE_RANGE[1]:
        raise ValueError(f"sample_rate must be 22050 to 192000 Hz, not {sample_rate}")
    return rate


Profile = dict[str, Any]


def _finite_or_null(value: Any) -> Any:
    """The value with NaN and infinities as null, which JSON can hold and a profile refuses
    as it refuses them in a file."""
    if isinstance(value, float):
        return value if np.isfinite(value) else None
    if isinstance(value, dict):
        return {k: _finite_or_null(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite_or_null(v) for v in value]
    return value


def _reference(reference: Union[None, str, os.PathLike, Profile]) -> Any:
    """The engine's copy of a reference: a profile file, an audio file measured now, or a
    profile as ``profile`` returns it. One already loaded is taken as it is, so a catalogue
    measures an audio reference once, not for every file."""
    if reference is None or isinstance(reference, _velmora.Reference):
        return reference
    if isinstance(reference, (str, os.PathLike)):
        path = os.fsdecode(reference)
        error, as_profile, loaded = _velmora.load_reference(path)
        if error:
            raise ProfileError(errno.EINVAL, error, path) if as_profile else _file_error(path, error)
        return loaded
    if isinstance(reference, dict):
        try:
            text = json.dumps(_finite_or_null(reference), allow_nan=False)
        except TypeError as e:
            raise ValueError(f"reference profile: {e}") from None
        error, loaded = _velmora.reference_from_json(text)
        if error:
            raise ValueError(f"reference profile: {error}")
        return loaded
    raise TypeError(f"reference must be a path or a profile dict, not {type(reference).__name__}")


def analyse(
    source: Union[str, os.PathLike, np.ndarray],
    sample_rate: Optional[float] = None,
    target: str = "mix",
    reference: Union[None, str, os.PathLike, Profile] = None,
    from_: Optional[float] = None,
    to: Optional[float] = None,
) -> dict[str, Any]:
    """Analyse a file or an array as ``velmora-tessaly-cli analyse --json`` does.

    source: a path (any format the tool reads) or a numpy array of frames x channels
        (float32 or float64, mono or stereo; a 1-D array is mono).
    sample_rate: the array's rate in Hz (22050 to 192000); a file's own rate is used, so
        give none with a path.
    target: "mix", "bass", "kick" or "drums", as the tool's ``--target``.
    reference: judge against music you trust, as the tool's ``--reference``: a profile file
        (JSON), an audio file (measured into a profile on every call; for many calls, make
        the profile once with ``profile`` and pass that), or a dict ``profile`` returned.
        Each window and the verdict then carry a ``reference`` object: its name and the
        distances in dB.
    from_, to: a section in seconds, as ``--from``/``--to``: everything covers only its
        samples, and times stay those of the whole input.

    Returns the tool's file object: ``sampleRate``, ``channels``, ``bitDepth``, ``format``,
    ``lengthSamples``, ``durationSeconds``, ``section``, ``tags``, ``loudness``
    (``integratedLufs``, ``loudnessRangeLu``, ``truePeakDbtp``, ``samplePeakDbfs``,
    ``dcOffset``; None for silence), ``nonFiniteSamples``, ``analysisCount``,
    ``verdictAgreement``, ``analysesWithSignal``, ``verdictVaries``, ``variation``,
    ``analyses`` (every window), ``verdict`` and the diagnosis counts.
    An array's ``file`` is "<array>" and its ``format`` "array".

    Raises ValueError for a bad argument, an unusable array, a section that does not fit it
    or a reference dict that is not a usable profile; OSError (FileNotFoundError for a
    missing file), naming the file, for every file the tool would refuse: unreadable,
    unrecognised, cut off, damaged, or a section past its end; ProfileError, an OSError, for a
    reference profile file the tool would refuse.
    """
    index = _target_index(target)
    start, end = _section(from_, to)
    if isinstance(source, (str, os.PathLike)):
        if sample_rate is not None:
            raise ValueError("sample_rate is for arrays; a file's own rate is used")
        path = os.fsdecode(source)
        error, text = _velmora.analyse_path(path, index, start, end, _reference(reference))
        if error:
            raise _file_error(path, error)
    else:
        samples, depth = _samples(source)
        rate = _rate(sample_rate)
        error, text = _velmora.analyse_array(samples, rate, depth, index, start, end, _reference(reference))
        if error:
            raise ValueError(error)
    return json.loads(text)


_SETTINGS = {"mud": "mud", "tightness": "tightness", "focus": "focus", "mix": "mix", "output_gain": "outputGain"}
_RANGES = {"mud": (0, 100), "tightness": (0, 100), "focus": (0, 100), "mix": (0, 100), "output_gain": (-24, 12)}


def render(
    array: np.ndarray,
    sample_rate: float,
    mud: Optional[float] = None,
    tightness: Optional[float] = None,
    focus: Optional[float] = None,
    mix: Optional[float] = None,
    output_gain: Optional[float] = None,
    apply_suggestion: bool = False,
    at: Optional[float] = None,
    target: str = "mix",
    reference: Union[None, str, os.PathLike, Profile] = None,
) -> np.ndarray:
    """Play an array through the chain and return the output as a new float32 array.

    The result is bit for bit what ``velmora-tessaly-cli render IN OUT --bits 32f`` writes for
    the same samples with the same options (the array is taken as float32 first, as the tool
    reads a float64 file). Settings are in the plug-in's units: mud, tightness, focus and mix
    in percent (0 to 100; defaults 0, 0, 50, 100), output_gain in dB (-24 to 12, default 0);
    None leaves the default. apply_suggestion analyses the whole array first and applies the
    verdict's suggestion from the start, or at ``at`` seconds into the array; it sets mud,
    tightness, focus and mix itself, so those are refused with it. With ``reference`` (as
    in ``analyse``) the suggestion is judged and sized against it, as ``render
    --apply-suggestion --reference`` does. NaN and infinite samples are played as silence.
    Raises ValueError for a bad argument or an array too short to analyse (under 512 frames)
    with apply_suggestion; a reference is refused as in ``analyse``.
    """
    samples, _ = _samples(array, "array")
    rate = _rate(sample_rate)
    index = _target_index(target)
    given = {"mud": mud, "tightness": tightness, "focus": focus, "mix": mix, "output_gain": output_gain}
    settings = {}
    for name, value in given.items():
        if value is None:
            continue
        low, high = _RANGES[name]
        number = float(value)
        if not low <= number <= high:
            raise ValueError(f"{name} must be {low} to {high}, not {value}")
        settings[_SETTINGS[name]] = number
    if apply_suggestion:
        overridden = [n for n in ("mud", "tightness", "focus", "mix") if given[n] is not None]
        if overridden:
            raise ValueError(
                f"apply_suggestion sets mud, tightness, focus and mix itself; drop {' and '.join(overridden)}"
            )
    elif at is not None:
        raise ValueError("at says when to apply the suggestion; give apply_suggestion=True with it")
    elif reference is not None:
        raise ValueError("reference sizes the suggestion; give apply_suggestion=True with it")
    when = _seconds("at", at)
    out = _velmora.render(samples, rate, settings, index, apply_suggestion, when, _reference(reference))
    return out if np.ndim(array) == 2 else out[:, 0]


def profile(
    paths: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]],
    output: Union[None, str, os.PathLike] = None,
    jobs: Optional[int] = None,
) -> Profile:
    """Measure music you trust into a reference profile, as ``velmora-tessaly-cli profile
    FILE... -o OUTPUT`` does: every analysis window with signal of every file, pooled, with
    each file's whole-song balance, long-term spectrum and loudness.

    paths: one audio file or several (any format the tool reads), measured ``jobs`` at a
        time (default: the number of cores).
    output: where to write the profile's JSON as well, byte for byte the tool's file. It
        is written whole or not at all, replacing a file of that name, but never one of the
        inputs.

    Returns the profile as the plain dict its JSON holds, ready for ``reference=``.

    Raises OSError (FileNotFoundError for a missing file; AudioFileError otherwise), naming
    the file, when a file cannot be read, and nothing is written; ValueError when the files
    hold no window with signal; OSError naming ``output`` when it cannot be written there.
    """
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    names = [os.fsdecode(p) for p in paths]
    if not names:
        raise ValueError("a profile needs at least one file")
    failed, error, text = _velmora.make_profile(names, jobs or os.cpu_count() or 1)
    if failed:
        raise _file_error(failed, error)
    if error:
        raise ValueError(f"no profile written: {error}")
    if output is not None:
        out = os.fsdecode(output)
        problem = _velmora.output_problem(out, names)
        if problem:
            raise OSError(errno.EINVAL, problem, out)
        _write_whole(out, text + "\n")
    return json.loads(text)


def _write_whole(path: str, text: str) -> None:
    """Writes a file whole or not at all, as the tool does: into a temporary file beside it,
    renamed over it once complete; a link is written through to its file."""
    target = os.path.realpath(path) if os.path.islink(path) and os.path.exists(path) else path
    folder, name = os.path.split(os.path.abspath(target))
    temp = os.path.join(folder, f".{name}.partial-{secrets.token_hex(4)}")
    try:
        fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        with os.fdopen(fd, "wb") as f:
            f.write(text.encode("utf-8"))
        os.replace(temp, target)
    except BaseException as e:
        with contextlib.suppress(OSError):
            os.unlink(temp)
        if isinstance(e, OSError):
            raise OSError(e.errno, e.strerror, path) from e
        raise


class Catalogue:
    """An SQLite catalogue as ``velmora-tessaly-cli analyse --db`` keeps it (table ``files``:
    one row per file by absolute path, with its size, modification time, content hash,
    status, error, every CSV column, ``windows`` as JSON and the tool's CSV and JSON lines).
    One object per thread."""

    def __init__(self, path: Union[str, os.PathLike]):
        self._db = _velmora.Catalogue(os.fsdecode(path))

    def done(
        self,
        path: str,
        target: str = "mix",
        from_: Optional[float] = None,
        to: Optional[float] = None,
        reference: Union[None, str, os.PathLike, Profile] = None,
    ):
        """The stored row of ``path`` when it was catalogued for this target, section and
        reference and is unchanged since (same size and modification time), else None. For
        many files, load the reference once (a path is read on every call)."""
        start, end = _section(from_, to)
        return self._db.done(os.fsdecode(path), _target_index(target), start, end, _reference(reference))

    def write(self, row: dict) -> None:
        """Records a row made by ``catalogue_row`` in one transaction."""
        self._db.write(row)


def catalogue_row(
    path: str,
    target: str = "mix",
    from_: Optional[float] = None,
    to: Optional[float] = None,
    reference: Union[None, str, os.PathLike, Profile] = None,
) -> dict:
    """Analyses one file and returns its catalogue row as plain values (picklable, for a
    worker to send to whoever writes the catalogue). A file that cannot be analysed gives a
    row with status "error" rather than an exception, as in the tool's batches. ``reference``
    as in ``analyse``; a reference file that cannot be used raises as there."""
    start, end = _section(from_, to)
    return _velmora.catalogue_row(os.fsdecode(path), _target_index(target), start, end, _reference(reference))


def catalogue(
    paths: Iterable[Union[str, os.PathLike]],
    db: Union[str, os.PathLike],
    target: str = "mix",
    from_: Optional[float] = None,
    to: Optional[float] = None,
    jobs: Optional[int] = None,
    reference: Union[None, str, os.PathLike, Profile] = None,
) -> dict[str, list[str]]:
    """Records every file in the catalogue ``db``, as ``analyse --db`` does: files already
    catalogued unchanged for the same target, section and reference are skipped, the others
    analysed ``jobs`` at a time (default: the number of cores) and each written in its own
    transaction as it completes. ``reference`` judges against a profile as the tool's
    ``--reference`` does (as in ``analyse``; loaded once); rows made with and without one, or
    with another, answer different questions and never stand in for each other.

    Returns {"analysed": [...], "failed": [...], "skipped": [...]}, paths as given.
    """
    names = [os.fsdecode(p) for p in paths]
    index = _target_index(target)
    start, end = _section(from_, to)
    loaded = _reference(reference)
    store = Catalogue(db)._db
    result: dict[str, list[str]] = {"analysed": [], "failed": [], "skipped": []}
    pending: collections.deque = collections.deque()

    def record(name: str, row: dict) -> None:
        store.write(row)
        result["analysed" if _status(row["csv"]) == "ok" else "failed"].append(name)

    # Looked up while the first files are analysed: the cores do not wait for the lookups.
    pool = ThreadPoolExecutor(max_workers=jobs or os.cpu_count() or 1)
    try:
        for name in names:
            if store.done(name, index, start, end, loaded) is not None:
                result["skipped"].append(name)
            else:
                pending.append((name, pool.submit(_velmora.catalogue_row, name, index, start, end, loaded)))
            while pending and pending[0][1].done():
                record(pending[0][0], pending.popleft()[1].result())
        while pending:
            name, row = pending.popleft()
            record(name, row.result())
    finally:
        # A write that failed stops the run: the files not yet started are not analysed.
        pool.shutdown(cancel_futures=True)
    return result


def _status(csv_line: str) -> str:
    """A row's status, the CSV's second field (the first, the path, may hold commas)."""
    return next(_csv.reader([csv_line]))[1]


def _error(csv_line: str) -> str:
    return next(_csv.reader([csv_line]))[2]
