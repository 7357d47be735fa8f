"""The module against the tool: same files, same answers, same samples."""
import json
import os
import threading

import numpy as np
import pytest

import velmora
from conftest import read_float_wav, run_cli, signal, write_wav

ANALYSE_CASES = [
    ("demo.wav", "mix", None, None),
    ("demo.wav", "drums", 2.0, 9.5),
    ("mono.wav", "bass", None, None),
    ("nan.wav", "kick", None, 4.0),
    ("short.wav", "mix", None, None),
    ("tiny.wav", "mix", None, None),
]


@pytest.mark.parametrize("name,target,start,end", ANALYSE_CASES)
def test_analyse_equals_the_tools_json(files, name, target, start, end):
    args = ["analyse", files / name, "--json", "--target", target]
    if start is not None:
        args += ["--from", start]
    if end is not None:
        args += ["--to", end]
    tool = json.loads(run_cli(*args).stdout)["files"][0]
    tool["file"] = str(files / name)
    assert velmora.analyse(files / name, target=target, from_=start, to=end) == tool


@pytest.mark.parametrize("name,start,end", [("nan.wav", None, None), ("demo.wav", 1.5, 7.0)])
def test_an_array_is_analysed_as_its_float_file(files, tmp_path, name, start, end):
    from_file = velmora.analyse(files / name, from_=start, to=end)
    samples = read_float_wav(files / name) if name == "nan.wav" else None
    if samples is None:  # the demo is 24-bit: re-written as float, it is the same samples
        path = tmp_path / "as-float.wav"
        run_cli("render", files / name, path, "--bits", "32f", "-q")
        samples = read_float_wav(path)
        from_file = velmora.analyse(path, from_=start, to=end)
    from_array = velmora.analyse(samples.astype(np.float64), sample_rate=from_file["sampleRate"], from_=start, to=end)
    for key in ("file", "format", "bitDepth", "tags"):
        from_file.pop(key), from_array.pop(key)
    assert from_array == from_file


RENDER_CASES = [
    ("demo.wav", {}, []),
    ("demo.wav", {"mud": 40, "tightness": 25.5, "focus": 80, "mix": 60, "output_gain": -3}, [
        "--mud", 40, "--tightness", 25.5, "--focus", 80, "--mix", 60, "--output-gain", -3]),
    ("demo.wav", {"apply_suggestion": True}, ["--apply-suggestion"]),
    ("demo.wav", {"apply_suggestion": True, "at": 4.25, "output_gain": 2}, [
        "--apply-suggestion", "--at", 4.25, "--output-gain", 2]),
    ("mono.wav", {"apply_suggestion": True, "target": "bass"}, ["--apply-suggestion", "--target", "bass"]),
]


@pytest.mark.parametrize("name,kwargs,options", RENDER_CASES)
def test_render_is_bit_identical_to_the_tools(files, tmp_path, name, kwargs, options):
    source = tmp_path / "in.wav"
    run_cli("render", files / name, source, "--bits", "32f", "-q")
    tool_out = tmp_path / "out.wav"
    p = run_cli("render", source, tool_out, "--bits", "32f", "-q", *options)
    assert p.returncode == 0, p.stderr
    samples = read_float_wav(source)
    if samples.shape[1] == 1:
        samples = samples[:, 0]  # a 1-D array comes back 1-D
    ours = velmora.render(samples, velmora.analyse(source)["sampleRate"], **kwargs)
    expected = read_float_wav(tool_out)
    assert ours.dtype == np.float32
    assert ours.shape == (expected[:, 0].shape if samples.ndim == 1 else expected.shape)
    assert ours.tobytes() == (expected[:, 0].copy() if samples.ndim == 1 else expected).tobytes()


def test_the_file_errors_the_tool_reports_name_the_file(files, tmp_path):
    cut = tmp_path / "cut.wav"
    cut.write_bytes((files / "mono.wav").read_bytes()[:-1000])
    junk = tmp_path / "junk.wav"
    junk.write_bytes(b"not audio at all" * 10)
    cases = [
        (tmp_path / "gone.wav", {}, FileNotFoundError, "no such file"),
        (junk, {}, OSError, "not an audio file"),
        (cut, {}, OSError, "cut off"),
        (files / "short.wav", {"to": 30}, OSError, "past its end"),
    ]
    for path, kw, error, words in cases:
        tool = run_cli("analyse", path, *sum(([f"--{k}", v] for k, v in kw.items()), []))
        assert tool.returncode == 1
        with pytest.raises(error) as e:
            velmora.analyse(path, **kw)
        assert e.value.filename == str(path)
        assert words in str(e.value)
        assert tool.stderr.strip() == f"velmora-tessaly-cli: {path}: {e.value.strerror}"


STEREO = signal(3, 44100)
ARGUMENT_CASES = [
    (velmora.analyse, (STEREO,), {}, "sample_rate"),
    (velmora.analyse, (STEREO, 8000), {}, "22050 to 192000"),
    (velmora.analyse, (np.zeros((100, 3)), 44100), {}, "mono or stereo"),
    (velmora.analyse, ((STEREO * 1000).astype(np.int16), 44100), {}, "float32 or float64"),
    (velmora.analyse, (STEREO, 44100), {"target": "vocals"}, "target"),
    (velmora.analyse, (STEREO, 44100), {"from_": 2, "to": 1}, "before"),
    (velmora.analyse, (STEREO, 44100), {"from_": -1}, "0 s or more"),
    (velmora.analyse, (STEREO, 44100), {"to": 10}, "past its end"),
    (velmora.analyse, (STEREO, 44100), {"reference": {"format": "velmora-tessaly-reference"}}, "reference profile"),
    (velmora.render, (STEREO, 44100), {"mud": 120}, "0 to 100"),
    (velmora.render, (STEREO, 44100), {"output_gain": -30}, "-24 to 12"),
    (velmora.render, (STEREO, 44100), {"apply_suggestion": True, "mix": 50}, "drop mix"),
    (velmora.render, (STEREO, 44100), {"at": 1.0}, "apply_suggestion=True"),
    (velmora.render, (STEREO, 44100), {"reference": "profile.json"}, "apply_suggestion=True"),
    (velmora.render, (STEREO, 44100), {"apply_suggestion": True, "at": 5.0}, "past the end"),
    (velmora.render, (STEREO[:400], 44100), {"apply_suggestion": True}, "too short"),
]


@pytest.mark.parametrize("call,args,kwargs,words", ARGUMENT_CASES)
def test_bad_arguments_raise_value_error(call, args, kwargs, words):
    with pytest.raises(ValueError, match=words):
        call(*args, **kwargs)


def test_threads_run_the_engine_at_once():
    # With the GIL held, two threads would take turns: each call's work would lie outside the
    # other's, so the spans could not overlap.
    samples = signal(20, 48000)
    spans = []

    def work():
        import time
        t0 = time.monotonic()
        velmora.analyse(samples, 48000)
        spans.append((t0, time.monotonic()))

    threads = [threading.Thread(target=work) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    (a0, a1), (b0, b1) = sorted(spans)
    assert b0 < a1 - 0.5 * (a1 - a0), spans
