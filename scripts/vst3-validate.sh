#!/usr/bin/env bash
# Runs Steinberg's VST 3 validator on the built VST3 bundle and prints its verdict: every
# failed test with the errors it gave, and the validator's result line. On demand only; the
# validator is not part of this repository and is given by path.
#
#   VST3_VALIDATOR=/path/to/validator bash scripts/vst3-validate.sh [BUNDLE] [-- VALIDATOR-OPTIONS]
#   bash scripts/vst3-validate.sh --validator /path/to/validator [BUNDLE] [-- -e]
#
# BUNDLE defaults to the Release build's "Velmora Tessaly.vst3" under build/. The full log
# goes to build/vst3-validate.log. Exits with the validator's status (non-zero when a test
# fails).
set -uo pipefail
cd "$(dirname "$0")/.."

validator=${VST3_VALIDATOR:-}
bundle=
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --validator) validator=${2:-}; shift 2 ;;
        --) shift; extra=("$@"); break ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) bundle=$1; shift ;;
    esac
done
[ -n "$bundle" ] || bundle="build/VelmoraTessaly_artefacts/Release/VST3/Velmora Tessaly.vst3"

[ -n "$validator" ] || { echo "vst3-validate: FAIL: no validator given (VST3_VALIDATOR or --validator)"; exit 2; }
[ -x "$validator" ] || { echo "vst3-validate: FAIL: $validator is not an executable"; exit 2; }
[ -d "$bundle" ] || { echo "vst3-validate: FAIL: no VST3 bundle at $bundle (build VelmoraTessaly_VST3 first)"; exit 2; }

log=build/vst3-validate.log
mkdir -p build
"$validator" "${extra[@]}" "$bundle" >"$log" 2>&1
status=$?

echo "vst3-validate: $("$validator" -version 2>/dev/null | grep -m1 -i 'validator' | sed 's/^ *//;s/:$//')"
echo "vst3-validate: $bundle"
# Each test prints "[Name]", its messages, then "[Succeeded]" or "[XXXXXXX Failed]".
awk '
    /^\[/ && !/^\[Succeeded\]/ && !/Failed\]$/ { test = $0; msgs = ""; next }
    /^(ERROR|Error|WARNING|Warning)/ { msgs = msgs "    " $0 "\n" }
    /Failed\]$/ { printf "failed: %s\n%s", test, msgs }
' "$log"
result=$(grep -m1 '^Result:' "$log")
if [ -z "$result" ]; then
    tail -n 20 "$log"
    echo "vst3-validate: FAIL: the validator stopped without a result (status $status; log $log)"
    exit $(( status == 0 ? 1 : status ))
fi
echo "vst3-validate: $result"
if [ $status -eq 0 ]; then
    echo "vst3-validate: PASS (log $log)"
else
    echo "vst3-validate: FAIL (status $status; log $log)"
fi
exit $status
