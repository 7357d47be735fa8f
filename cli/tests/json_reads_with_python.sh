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
    verdict = f["verdict"]
    assert verdict["index"] is None
    assert verdict["reason"] == "whole file: every sample analysed as one window", verdict["reason"]
    assert (verdict["startSample"], verdict["endSample"]) == (0, f["lengthSamples"])
    agreeing = [a for a in f["analyses"] if a["diagnosis"] == verdict["diagnosis"]]
    assert f["verdictAgreement"] == len(agreeing)
    assert sum(c["count"] for c in f["diagnosisCounts"]) == len(f["analyses"])
print("ok")
PY
