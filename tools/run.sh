#!/usr/bin/env bash
# Builds Brisolt and runs it in the stand-in host under Wine, with a demo:
# the plug-in's start address answered with 1, a diagonal running light
# clicked into its grid and started. On the current display if there is
# one, until the host window is closed; otherwise on a private Xvfb display
# for 8 seconds, saving a screenshot of the plug-in's window.
# Arguments go to the host after these defaults, so they override them
# (tools/run.sh --help lists them; --no-demo leaves the grid alone).
# Each stage says what it does and how long it took; what the quiet ones
# print goes to build/wine/run.log, shown when one fails.
set -eu
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
session=build/wine/run
log=build/wine/run.log
started=$SECONDS

# The demo's prefix is laid over the one the build tree's test lanes use,
# made here if the tests have not made it yet.
prefix_options=(--prefix-from build/wine/wine/template/prefix)
defaults=(--demo --start-address 1)
if [ -n "${DISPLAY:-}" ]; then
  prefix_options+=(--current-display)
  where="on display $DISPLAY"
else
  defaults+=(--seconds 8 --screenshot "$root/$session/screenshot.png")
  where="on a private display"
fi

for argument in "$@"; do
  if [ "$argument" = --help ]; then
    echo "tools/run.sh [OPTION...]: builds Brisolt, then runs"
    echo "  brisolt-host ${defaults[*]} [OPTION...]"
    echo "(a later option overrides an earlier one)."
    echo
    break
  fi
done

# A stage that prints nothing worth seeing: one line, its time at its end.
quiet() {  # WHAT COMMAND...
  local what=$1 began=$SECONDS
  shift
  printf 'run.sh: %s ... ' "$what"
  echo "== $what" >>"$log"
  if ! "$@" >>"$log" 2>&1; then
    echo "failed after $((SECONDS - began)) s; the end of $log:"
    tail -n 30 "$log" | sed 's/^/  /'
    exit 1
  fi
  echo "$((SECONDS - began)) s"
}
# A stage whose own output shows its progress, between its line and its time.
shown() {  # WHAT COMMAND...
  local what=$1 began=$SECONDS
  shift
  echo "run.sh: $what"
  "$@" || { echo "run.sh: $what failed after $((SECONDS - began)) s" >&2; exit 1; }
  echo "run.sh: $what: $((SECONDS - began)) s"
}

mkdir -p build/wine
: >"$log"
shown "installing what is missing" tools/setup.sh
quiet "configuring build/wine" cmake --preset wine
# The plug-in and the host, and nothing of the tests.
shown "building the plug-in and the stand-in host" cmake --build --preset wine --target brisolt-host
trap 'tools/wine-session.sh stop "$session" >>"$log" 2>&1' EXIT
quiet "making the demo's Wine prefix" \
  sh -c 'tools/wine-lane.sh template build/wine/wine && tools/wine-session.sh start "$@"' sh "$session" \
  "${prefix_options[@]}"
status=0
began=$SECONDS
echo "run.sh: running the demo $where: brisolt-host ${defaults[*]}${*:+ $*}"
# From the caller's folder, so that relative file names mean what they say.
(cd "$here" && "$root/tools/wine-run.sh" "$root/$session" "$root/build/wine/bin/brisolt-host.exe" \
  "${defaults[@]}" "$@") || status=$?
echo "run.sh: the host ended with status $status after $((SECONDS - began)) s (all of run.sh: $((SECONDS - started)) s)"
exit $status
