# Sourced: the Wine environment of one build tree's test session.
# $1: the session folder (holds the prefix and the display number).
brisolt_state=$(mkdir -p "$1" && cd "$1" && pwd)
export WINEPREFIX="$brisolt_state/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -f "$brisolt_state/display" ]; then
  DISPLAY=$(cat "$brisolt_state/display")
  export DISPLAY
fi
# The network namespace of a session started with --loopback-only: one
# per session folder, so that two build trees never share one.
brisolt_netns="brisolt-$(printf %s "$brisolt_state" | cksum | cut -d' ' -f1)"
# ... or the one a caller made and named when it started the session.
if [ -f "$brisolt_state/netns" ]; then
  brisolt_netns=$(cat "$brisolt_state/netns")
fi
