"""The low-end analysis and filter chain of velmora-tessaly-cli, for Python.

``analyse`` reads a file or a numpy array and returns what ``velmora-tessaly-cli analyse
--json`` says of it: the verdict on the whole input, its texts, how many analyses agree, the
loudness figures and every analysis window, as dicts and lists under the same names.
``render`` plays an array through the chain and returns the output, sample for sample what
``velmora-tessaly-cli render --bits 32f`` writes for the same samples. ``catalogue`` records
files in an SQLite catalogue, as ``analyse --db`` does; ``python3 -m velmora.batch`` spreads a
catalogue over machines with Dask.

The engine runs without the GIL, so threads analyse in parallel.
"""

from __future__ import annotations

import csv as _csv
import errno
import json
import os
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Iterable, Optional, Union

import numpy as np

from . import _velmora

__all__ = ["AudioFileError", "analyse", "render", "catalogue", "catalogue_row", "Catalogue", "TARGETS", "__version__"]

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


def analyse(
    source: Union[str, os.PathLike, np.ndarray],
    sample_rate: Optional[float] = None,
    target: str = "mix",
    reference: None = None,
    from_: Optional[float] = None,
    to: Optional[float] = None,
) -> dict[str, Any]:
    """Analyse a file or an array as ``velmora-tessaly-cli analyse --json`` does.

    source: a path (any format the tool reads) or a numpy array of frames x channels
        (float32 or float64, mono or stereo; a 1-D array is mono).
    sample_rate: the array's rate in Hz (22050 to 192000); a file's own rate is used, so
        give none with a path.
    target: "mix", "bass", "kick" or "drums", as the tool's ``--target``.
    reference: a reference profile to compare against. Not available yet: only None is
        accepted until reference profiles reach the tool.
    from_, to: a section in seconds, as ``--from``/``--to``: everything covers only its
        samples, and times stay those of the whole input.

    Returns the tool's file object: ``sampleRate``, ``channels``, ``bitDepth``, ``format``,
    ``lengthSamples``, ``durationSeconds``, ``section``, ``tags``, ``loudness``
    (``integratedLufs``, ``loudnessRangeLu``, ``truePeakDbtp``, ``samplePeakDbfs``,
    ``dcOffset``; None for silence), ``nonFiniteSamples``, ``analysisCount``,
    ``verdictAgreement``, ``analyses`` (every window), ``verdict`` and the diagnosis counts.
    An array's ``file`` is "<array>" and its ``format`` "array".

    Raises ValueError for a bad argument, an unusable array or a section that does not fit
    it; OSError (FileNotFoundError for a missing file), naming the file, for every file the
    tool would refuse: unreadable, unrecognised, cut off, damaged, or a section past its end.
    """
    if reference is not None:
        # Reference profiles are a separate piece of work: they will be loaded and handed to
        # the engine here once the tool can make them.
        raise ValueError("reference profiles are not supported yet; pass reference=None")
    index = _target_index(target)
    start, end = _section(from_, to)
    if isinstance(source, (str, os.PathLike)):
        if sample_rate is not None:
            raise ValueError("sample_rate is for arrays; a file's own rate is used")
        path = os.fsdecode(source)
        error, text = _velmora.analyse_path(path, index, start, end)
        if error:
            raise _file_error(path, error)
    else:
        samples, depth = _samples(source)
        error, text = _velmora.analyse_array(samples, _rate(sample_rate), depth, index, start, end)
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
) -> np.ndarray:
    """Play an array through the chain and return the output as a new float32 array.

    The result is bit for bit what ``velmora-tessaly-cli render IN OUT --bits 32f`` writes for
    the same samples with the same options (the array is taken as float32 first, as the tool
    reads a float64 file). Settings are in the plug-in's units: mud, tightness, focus and mix
    in percent (0 to 100; defaults 0, 0, 50, 100), output_gain in dB (-24 to 12, default 0);
    None leaves the default. apply_suggestion analyses the whole array first and applies the
    verdict's suggestion from the start, or at ``at`` seconds into the array; it sets mud,
    tightness, focus and mix itself, so those are refused with it. NaN and infinite samples
    are played as silence. Raises ValueError for a bad argument or an array too short to
    analyse (under 512 frames) with apply_suggestion.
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
    when = _seconds("at", at)
    out = _velmora.render(samples, rate, settings, index, apply_suggestion, when)
    return out if np.ndim(array) == 2 else out[:, 0]


class Catalogue:
    """An SQLite catalogue as ``velmora-tessaly-cli analyse --db`` keeps it (table ``files``:
    one row per file by absolute path, with its size, modification time, content hash,
    status, error, every CSV column, ``windows`` as JSON and the tool's CSV and JSON lines).
    One object per thread."""

    def __init__(self, path: Union[str, os.PathLike]):
        self._db = _velmora.Catalogue(os.fsdecode(path))

    def done(self, path: str, target: str = "mix", from_: Optional[float] = None, to: Optional[float] = None):
        """The stored row of ``path`` when it was catalogued for this target and section and is
        unchanged since (same size and modification time), else None."""
        start, end = _section(from_, to)
        return self._db.done(os.fsdecode(path), _target_index(target), start, end)

    def write(self, row: dict) -> None:
        """Records a row made by ``catalogue_row`` in one transaction."""
        self._db.write(row)


def catalogue_row(path: str, target: str = "mix", from_: Optional[float] = None, to: Optional[float] = None) -> dict:
    """Analyses one file and returns its catalogue row as plain values (picklable, for a
    worker to send to whoever writes the catalogue). A file that cannot be analysed gives a
    row with status "error" rather than an exception, as in the tool's batches."""
    start, end = _section(from_, to)
    return _velmora.catalogue_row(os.fsdecode(path), _target_index(target), start, end)


def catalogue(
    paths: Iterable[Union[str, os.PathLike]],
    db: Union[str, os.PathLike],
    target: str = "mix",
    from_: Optional[float] = None,
    to: Optional[float] = None,
    jobs: Optional[int] = None,
) -> dict[str, list[str]]:
    """Records every file in the catalogue ``db``, as ``analyse --db`` does: files already
    catalogued unchanged are skipped, the others analysed ``jobs`` at a time (default: the
    number of cores) and each written in its own transaction as it completes.

    Returns {"analysed": [...], "failed": [...], "skipped": [...]}, paths as given.
    """
    names = [os.fsdecode(p) for p in paths]
    store = Catalogue(db)
    result: dict[str, list[str]] = {"analysed": [], "failed": [], "skipped": []}
    todo = []
    for name in names:
        if store.done(name, target, from_, to) is not None:
            result["skipped"].append(name)
        else:
            todo.append(name)
    with ThreadPoolExecutor(max_workers=jobs or os.cpu_count() or 1) as pool:
        for name, row in zip(todo, pool.map(lambda p: catalogue_row(p, target, from_, to), todo)):
            store.write(row)
            result["analysed" if _status(row["csv"]) == "ok" else "failed"].append(name)
    return result


def _status(csv_line: str) -> str:
    """A row's status, the CSV's second field (the first, the path, may hold commas)."""
    return next(_csv.reader([csv_line]))[1]


def _error(csv_line: str) -> str:
    return next(_csv.reader([csv_line]))[2]
