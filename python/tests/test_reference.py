"""Reference profiles through the module against the tool: same profiles, same judgements,
same refusals, same samples."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import velmora
from conftest import read_float_wav, run_cli, write_wav


@pytest.fixture(scope="session")
def ref(files, tmp_path_factory):
    """A profile of two songs as the tool writes it, and a silent file that gives none."""
    d = tmp_path_factory.mktemp("reference")
    p = run_cli("profile", files / "demo.wav", files / "mono.wav", "-o", d / "two.json", "-q")
    assert p.returncode == 0, p.stderr
    write_wav(d / "silent.wav", np.zeros((48000, 2)), 48000)
    return d


def tool_json(path, *options):
    p = run_cli("analyse", path, "--json", *options)
    assert p.returncode == 0, p.stderr
    report = json.loads(p.stdout)["files"][0]
    report["file"] = str(path)
    return report


@pytest.mark.parametrize("names", [["demo.wav"], ["demo.wav", "mono.wav", "nan.wav"]])
def test_profile_equals_the_tools(files, tmp_path, names):
    paths = [files / n for n in names]
    assert run_cli("profile", *paths, "-o", tmp_path / "tool.json", "-q").returncode == 0
    made = velmora.profile(paths if len(paths) > 1 else paths[0], output=tmp_path / "ours.json")
    assert (tmp_path / "ours.json").read_bytes() == (tmp_path / "tool.json").read_bytes()
    assert made == json.loads((tmp_path / "tool.json").read_text())


def test_writing_a_profile_leaves_ctrl_c_to_python(files, tmp_path):
    # The interpreter must still turn SIGINT into KeyboardInterrupt afterwards.
    code = (f"import os, signal, velmora\n"
            f"velmora.profile({str(files / 'short.wav')!r}, output={str(tmp_path / 'p.json')!r})\n"
            "try:\n    os.kill(os.getpid(), signal.SIGINT)\nexcept KeyboardInterrupt:\n    print('interrupted')\n")
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ, timeout=60)
    assert p.stdout.strip() == "interrupted", (p.returncode, p.stderr)
    assert sorted(os.listdir(tmp_path)) == ["p.json"]


# (file, target, from, to, reference): the reference is the tool's profile or an audio file.
AGAINST_CASES = [
    ("demo.wav", "mix", None, None, "two.json"),
    ("demo.wav", "bass", 2.0, 9.5, "two.json"),
    ("mono.wav", "mix", None, None, "demo.wav"),
    ("short.wav", "kick", None, None, "mono.wav"),
]


@pytest.mark.parametrize("name,target,start,end,reference", AGAINST_CASES)
def test_analyse_against_a_reference_equals_the_tools(files, ref, name, target, start, end, reference):
    against = ref / reference if reference.endswith(".json") else files / reference
    options = ["--target", target, "--reference", against]
    options += ["--from", start] if start is not None else []
    options += ["--to", end] if end is not None else []
    tool = tool_json(files / name, *options)
    assert tool["verdict"]["reference"]["name"]
    assert velmora.analyse(files / name, target=target, from_=start, to=end, reference=against) == tool


def test_a_profile_dict_judges_as_its_file_and_arrays_are_judged_too(files, ref):
    loaded = json.loads((ref / "two.json").read_text())
    assert velmora.analyse(files / "demo.wav", reference=loaded) == tool_json(
        files / "demo.wav", "--reference", ref / "two.json")

    tool = tool_json(files / "nan.wav", "--reference", ref / "two.json")
    ours = velmora.analyse(read_float_wav(files / "nan.wav"), sample_rate=48000, reference=loaded)
    for key in ("file", "format", "bitDepth", "tags"):
        tool.pop(key), ours.pop(key)
    assert ours == tool


def _future(p):
    p["version"] = 2


def _empty(p):
    p["files"], p["windows"] = [], 0


def _unordered(p):
    p["windowBalance"]["sub"]["p10"] = p["windowBalance"]["sub"]["p90"] + 1


def _infinite(p):
    p["spectrum"]["db"][3] = 1e999


PROFILE_BREAKS = [
    ("future.json", _future, "made by a newer version"),
    ("empty.json", _empty, "is empty"),
    ("unordered.json", _unordered, "not in order"),
    ("infinite.json", _infinite, "not a finite number"),
    ("broken.json", None, "not a reference profile"),
]


@pytest.mark.parametrize("name,change,words", PROFILE_BREAKS)
def test_a_refused_profile_raises_with_the_tools_reason(files, ref, tmp_path, name, change, words):
    path = tmp_path / name
    profile = json.loads((ref / "two.json").read_text())
    if change is None:
        path.write_text((ref / "two.json").read_text()[:200])
    else:
        change(profile)
        # Python writes an infinite number as Infinity, which no JSON reader takes; 1e999 is JSON.
        path.write_text(json.dumps(profile).replace("Infinity", "1e999"))
    tool = run_cli("analyse", files / "short.wav", "--reference", path)
    assert tool.returncode == 1
    with pytest.raises(velmora.ProfileError) as e:
        velmora.analyse(files / "short.wav", reference=path)
    assert e.value.filename == str(path) and words in e.value.strerror
    assert tool.stderr.strip() == f"--reference {name}: {e.value.strerror}"

    if change is not None:
        with pytest.raises(ValueError, match=words):
            velmora.analyse(files / "short.wav", reference=profile)


def test_profile_refuses_what_the_tool_refuses_and_writes_nothing(files, ref, tmp_path):
    junk = tmp_path / "junk.wav"
    junk.write_bytes(b"not audio at all" * 10)
    out = tmp_path / "out.json"
    for path, error in [(tmp_path / "gone.wav", FileNotFoundError), (junk, velmora.AudioFileError)]:
        tool = run_cli("profile", files / "mono.wav", path, "-o", out)
        with pytest.raises(error) as e:
            velmora.profile([files / "mono.wav", path], output=out)
        assert e.value.filename == str(path)
        assert f"{path}: {e.value.strerror}" in tool.stderr
        assert not out.exists()

    tool = run_cli("profile", ref / "silent.wav", "-o", out)
    with pytest.raises(ValueError, match="no analysis window with signal") as e:
        velmora.profile(ref / "silent.wav", output=out)
    assert str(e.value) in tool.stderr and not out.exists()

    # An output that is one of the inputs is refused; the input stays as it was.
    before = (files / "mono.wav").read_bytes()
    with pytest.raises(OSError, match="is the input file") as e:
        velmora.profile([files / "demo.wav", files / "mono.wav"], output=files / "mono.wav")
    assert e.value.filename == str(files / "mono.wav")
    assert (files / "mono.wav").read_bytes() == before


@pytest.mark.parametrize("reference,options", [
    ("two.json", []),
    ("mono.wav", ["--at", 5.5]),
])
def test_render_sized_against_a_reference_is_bit_identical_to_the_tools(files, ref, tmp_path, reference, options):
    against = ref / reference if reference.endswith(".json") else files / reference
    source = tmp_path / "in.wav"
    run_cli("render", files / "demo.wav", source, "--bits", "32f", "-q")
    tool_out = tmp_path / "out.wav"
    p = run_cli("render", source, tool_out, "--bits", "32f", "-q", "--apply-suggestion", "--reference", against,
                *options)
    assert p.returncode == 0, p.stderr
    samples = read_float_wav(source)
    at = {"at": options[1]} if options else {}
    ours = velmora.render(samples, 48000, apply_suggestion=True, reference=against, **at)
    assert ours.tobytes() == read_float_wav(tool_out).tobytes()
    # Else the reference could have been dropped on both sides unnoticed.
    assert ours.tobytes() != velmora.render(samples, 48000, apply_suggestion=True, **at).tobytes()
