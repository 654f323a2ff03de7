#!/usr/bin/env bash
# Builds Brisolt and runs it in the stand-in host under Wine, with a demo:
# the plug-in's start address answered with 1, a diagonal running light
# clicked into its grid and started. On the current display if there is
# one, until the host window is closed; otherwise on a private Xvfb display
# for 8 seconds, saving a screenshot of the plug-in's window.
# Arguments go to the host after these defaults, so they override them
# (tools/run.sh --help lists them; --no-demo leaves the grid alone).
set -eu
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
tools/setup.sh
cmake --preset wine >/dev/null
cmake --build --preset wine >/dev/null
session=build/wine/run
defaults=(--demo --start-address 1)
if [ -n "${DISPLAY:-}" ]; then
  mkdir -p "$session"
  rm -f "$session/display"
  tools/wine-fonts.sh "$session"
else
  tools/wine-session.sh start "$session" >/dev/null
  defaults+=(--seconds 8 --screenshot "$root/$session/screenshot.png")
fi
trap 'tools/wine-session.sh stop "$session"' EXIT
for argument in "$@"; do
  if [ "$argument" = --help ]; then
    echo "tools/run.sh [OPTION...]: builds Brisolt, then runs"
    echo "  brisolt-host ${defaults[*]} [OPTION...]"
    echo "(a later option overrides an earlier one)."
    echo
    break
  fi
done
status=0
# From the caller's folder, so that relative file names mean what they say.
(cd "$here" && "$root/tools/wine-run.sh" "$root/$session" "$root/build/wine/bin/brisolt-host.exe" \
  "${defaults[@]}" "$@") || status=$?
exit $status
