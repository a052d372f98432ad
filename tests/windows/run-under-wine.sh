#!/bin/sh
# Runs one QtTest suite under Wine. QtTest's report does not reach a Unix
# standard output from Wine, so it goes to a file that is shown afterwards.
report=$(mktemp)
wine "$@" -o "$report,txt"
status=$?
cat "$report"
rm -f "$report"
exit $status
