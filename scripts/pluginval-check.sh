#!/usr/bin/env bash
# Runs pluginval at strictness 10, editor tests included, on the built VST3 bundle and prints
# each test that failed, with its message, and pluginval's closing lines. On demand only; pluginval is not part
# of this repository and nothing is fetched here: give the program by path (see README).
#
#   PLUGINVAL=/path/to/pluginval bash scripts/pluginval-check.sh [BUNDLE] [-- PLUGINVAL-OPTIONS]
#   bash scripts/pluginval-check.sh --pluginval /path/to/pluginval [BUNDLE] [-- --skip-gui-tests]
#
# BUNDLE defaults to the Release build's "Velmora Tessaly.vst3" under build/. Without a display
# the run goes through xvfb-run (the editor tests need X). The full log goes to
# build/pluginval.log. Exits with pluginval's status (non-zero when a test fails).
set -uo pipefail
cd "$(dirname "$0")/.."

pluginval=${PLUGINVAL:-$(command -v pluginval || true)}
bundle=
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --pluginval) pluginval=${2:-}; shift 2 ;;
        --) shift; extra=("$@"); break ;;
        -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
        *) bundle=$1; shift ;;
    esac
done
[ -n "$bundle" ] || bundle="build/VelmoraTessaly_artefacts/Release/VST3/Velmora Tessaly.vst3"

[ -n "$pluginval" ] || { echo "pluginval-check: FAIL: no pluginval given (PLUGINVAL, --pluginval or PATH)"; exit 2; }
[ -x "$pluginval" ] || { echo "pluginval-check: FAIL: $pluginval is not an executable"; exit 2; }
[ -d "$bundle" ] || { echo "pluginval-check: FAIL: no VST3 bundle at $bundle (build VelmoraTessaly_VST3 first)"; exit 2; }

run=()
if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "pluginval-check: FAIL: no DISPLAY and no xvfb-run"; exit 2; }
    run=(xvfb-run -a -s "-screen 0 1920x1200x24")
fi

log=build/pluginval.log
mkdir -p build
"${run[@]}" "$pluginval" --strictness-level 10 --timeout-ms 600000 \
    "${extra[@]}" --validate "$bundle" >"$log" 2>&1
status=$?

echo "pluginval-check: $("$pluginval" --version 2>/dev/null | head -n 1)"
echo "pluginval-check: $bundle"
# Each test starts with "Starting tests in: pluginval / <name>..." and fails with "!!! Test".
awk '
    /^Starting tests? in: / { sub(/^Starting tests? in: pluginval \/ /, ""); test = $0; next }
    /^!!! / { printf "failed: %s\n    %s\n", test, $0 }
' "$log"
grep -E '^(ALL TESTS PASSED|SUCCESS|FAILED|\*\*\*)' "$log" | tail -n 3 | sed 's/^/pluginval-check: /'
if [ $status -eq 0 ]; then
    echo "pluginval-check: PASS (log $log)"
else
    tail -n 20 "$log"
    echo "pluginval-check: FAIL (status $status; log $log)"
fi
exit $status
