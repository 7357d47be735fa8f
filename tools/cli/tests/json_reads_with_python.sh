#!/bin/sh
# Usage: json_reads_with_python.sh CLI PYTHON WORKDIR
# The --json report of a run over two files must parse with Python's json module.
set -eu
cli=$1 python=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"
"$cli" demo demo.wav --seconds 3 >/dev/null
"$cli" demo second.aiff --seconds 5 >/dev/null
"$cli" analyse --json --target drums demo.wav second.aiff > report.json
"$python" -m json.tool report.json >/dev/null
"$python" - report.json <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["target"] == "drums", doc["target"]
assert [f["file"] for f in doc["files"]] == ["demo.wav", "second.aiff"]
for f in doc["files"]:
    assert len(f["analyses"]) >= 1
    verdict = dict(f["verdict"])
    index, reason = verdict.pop("index"), verdict.pop("reason")
    assert verdict == f["analyses"][index], index
    assert reason in ("last analysis during playback", "end of file: no analysis during playback"), reason
    assert sum(c["count"] for c in f["diagnosisCounts"]) == len(f["analyses"])
print("ok")
PY
