#!/usr/bin/env bash
# Builds Brisolt and runs it in the stand-in host under Wine: on the
# current display if there is one, otherwise on a private Xvfb display.
# Arguments go to the host (tools/run.sh --help lists them).
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset wine >/dev/null
cmake --build --preset wine >/dev/null
session=build/wine/run
if [ -n "${DISPLAY:-}" ]; then
  mkdir -p "$session"
  rm -f "$session/display"
else
  tools/wine-session.sh start "$session" >/dev/null
fi
trap 'tools/wine-session.sh stop "$session"' EXIT
status=0
tools/wine-run.sh "$session" build/wine/bin/brisolt-host.exe "$@" || status=$?
exit $status
