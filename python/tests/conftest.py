import os
import shutil
import struct
import subprocess
import sys

import numpy as np
import pytest

CLI = os.environ.get("VELMORA_CLI") or shutil.which("velmora-tessaly-cli")


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: minutes of work; run with -m slow")


@pytest.fixture(scope="session")
def cli():
    if not CLI:
        pytest.skip("VELMORA_CLI names no tool")
    return CLI


def run_cli(*args, check=True, **kw):
    p = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, **kw)
    if check and p.returncode not in (0, 1):
        raise AssertionError(f"{args}: exit {p.returncode}\n{p.stderr}")
    return p


def write_wav(path, samples, rate, float32=False):
    """A plain WAV of a frames x channels array: 16-bit, or 32-bit float."""
    a = np.asarray(samples)
    if a.ndim == 1:
        a = a[:, None]
    if float32:
        data, fmt, bits = a.astype("<f4").tobytes(), 3, 32
    else:
        data, fmt, bits = np.clip(np.round(a * 32767), -32768, 32767).astype("<i2").tobytes(), 1, 16
    ch = a.shape[1]
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, fmt, ch, rate,
                         rate * ch * bits // 8, ch * bits // 8, bits, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def read_float_wav(path):
    """The samples of a 32-bit float WAV as written by the tool, frames x channels."""
    blob = open(path, "rb").read()
    pos, channels, frames = 12, None, None
    while pos < len(blob):
        tag, size = struct.unpack_from("<4sI", blob, pos)
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt, channels = struct.unpack_from("<HH", body)
            assert fmt in (3, 0xFFFE)
        if tag == b"data":
            frames = np.frombuffer(body, "<f4").reshape(-1, channels)
        pos += 8 + size + (size & 1)
    return frames


def signal(seconds, rate, channels=2, seed=0, sub=0.5, mud=0.2):
    """A low-end test signal: a sub tone, a 250 Hz tone and noise, different per seed."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * rate)) / rate
    base = sub * np.sin(2 * np.pi * (45 + 5 * seed % 30) * t) + mud * np.sin(2 * np.pi * 250 * t)
    base += 0.05 * rng.standard_normal(t.size)
    cols = [base * 0.8, base * 0.7 + 0.01 * rng.standard_normal(t.size)][:channels]
    return np.stack(cols, axis=1)


@pytest.fixture(scope="session")
def files(tmp_path_factory, cli):
    """A few files of the kinds the tool meets: the demo, mono 16-bit, float with NaNs, short."""
    d = tmp_path_factory.mktemp("audio")
    run_cli("demo", d / "demo.wav", "--seconds", 12, "-q")
    write_wav(d / "mono.wav", signal(6, 44100, channels=1, seed=1), 44100)
    noisy = signal(5, 48000, seed=2).astype(np.float32)
    noisy[1000, 1] = np.nan
    noisy[20000, 0] = np.inf
    write_wav(d / "nan.wav", noisy, 48000, float32=True)
    write_wav(d / "short.wav", signal(1, 22050, seed=3), 22050)
    write_wav(d / "tiny.wav", signal(0.01, 22050, seed=4), 22050)
    return d
