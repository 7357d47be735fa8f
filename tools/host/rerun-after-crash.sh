#!/bin/sh
# Runs a host check once more when the host process died from a signal rather than reporting
# a failed check. JUCE 7's own LV2 hosting code races between its editor and audio threads,
# which on a loaded machine very rarely crashes the host while our plug-in is fine; a check
# that fails twice in a row, or reports a failure, still fails.
"$@"
status=$?
if [ "$status" -ge 128 ]; then
    echo "note: the host died from signal $((status - 128)); running the check once more"
    "$@"
    status=$?
fi
exit "$status"
