#!/usr/bin/env bash
# What the Wine sessions and lanes leave after a run that went wrong, in
# sessions and lanes of this test's own, laid over the lanes' prefix:
# - a session whose namespace holders are gone (as after a test that made
#   them was killed by its timeout) is stopped whole by its stop, server
#   and display too, though its namespaces can no longer be entered;
# - a lane whose start failed half way (here: its desktop holder is not
#   there) is started again by the next test that gets it, not taken as
#   running, and counts as running once it has started whole.
#   wine_recovery_test.sh SOURCE_DIR LANES_ROOT WORK_FOLDER
set -u
source_dir=$(cd "$1" && pwd)
lanes=$(cd "$2" && pwd)
work=$(mkdir -p "$3" && cd "$3" && pwd)
tools=$source_dir/tools

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
ok() { echo "ok: $*"; }

# The processes of a Wine prefix, by the prefix in their environment.
processes_of() {  # PREFIX
  local pid
  for pid in $(ls /proc | grep -x '[0-9]*'); do
    grep -qzxF "WINEPREFIX=$1" "/proc/$pid/environ" 2>/dev/null && echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
  done
}
session=$work/session
scratch=$work/lanes
cleanup() {
  "$tools/wine-session.sh" stop "$session" >/dev/null 2>&1
  [ -d "$scratch" ] && "$tools/wine-lane.sh" stop "$scratch" >/dev/null 2>&1
  # What the stops above left (only where they fail what this test checks).
  local pid
  for prefix in "$session/prefix" "$scratch"/lanes/*/prefix; do
    for pid in $(processes_of "$prefix" | cut -d' ' -f1); do kill -KILL "$pid" 2>/dev/null; done
  done
  for file in "$session"/*.pid; do
    [ -f "$file" ] && kill -KILL "$(cat "$file")" 2>/dev/null
  done
  rm -rf "$work"
  return 0
}
trap cleanup EXIT
rm -rf "$session" "$scratch"
[ -f "$lanes/template/ready" ] || fail "no lanes' prefix in $lanes/template: the wine_session fixture makes it"

# ------------------------------------------ a session whose holders are gone

"$tools/wine-session.sh" start "$session" --loopback-only --prefix-from "$lanes/template/prefix" >"$work/session.log" 2>&1 ||
  fail "the session did not start: $(cat "$work/session.log")"
xvfb=$(cat "$session/xvfb.pid")
# Its id alone may belong to another process by the time it is checked.
xvfb_started=$(. "$tools/wine-env.sh" "$session" && brisolt_started "$xvfb") || fail "the session's Xvfb, process $xvfb, is not running"
processes_of "$session/prefix" | grep -q " wineserver" ||
  fail "the session has no wineserver: $(processes_of "$session/prefix")"
for holder in user-holder holder; do
  [ -f "$session/$holder.pid" ] && kill -KILL "$(cat "$session/$holder.pid")"
done
sleep 0.2
(. "$tools/wine-env.sh" "$session" && "${brisolt_enter[@]}" true) 2>/dev/null &&
  fail "the session's namespaces can still be entered without their holders"
"$tools/wine-session.sh" stop "$session" || fail "the session's stop failed"
left=$(processes_of "$session/prefix")
[ -z "$left" ] || fail "the session's stop left processes of its prefix: $left"
# Ended, if perhaps not yet collected by the process that inherited it.
(. "$tools/wine-env.sh" "$session" && brisolt_alive "$xvfb" "$xvfb_started") && fail "the session's stop left its Xvfb, process $xvfb"
ok "a session whose namespace holders are gone stops whole, its wineserver and Xvfb too"

# --------------------------------------------- a lane that started half way

mkdir -p "$scratch"
ln -s "$lanes/template" "$scratch/template"
echo "$work/no-desktop-holder.exe" >"$scratch/desktop_holder"
in_lane() { env -u CTEST_RESOURCE_GROUP_COUNT -u BRISOLT_LANE_KIND "$tools/wine-lane.sh" with "$scratch" "$@"; }
for attempt in first second; do
  in_lane true >"$work/$attempt.log" 2>&1 &&
    fail "the $attempt test in a lane without its desktop holder ran: $(cat "$work/$attempt.log")"
  grep -q "no-desktop-holder.exe, which holds the lanes' desktops, is not built" "$work/$attempt.log" ||
    fail "the $attempt test in a lane without its desktop holder failed otherwise: $(cat "$work/$attempt.log")"
done
ok "a lane whose start failed half way is started again by the next test, not taken as running"
cat "$lanes/desktop_holder" >"$scratch/desktop_holder"
in_lane sh -c 'grep -q ready "$BRISOLT_SESSION/desktop.log"' >"$work/whole.log" 2>&1 ||
  fail "the lane did not start with its desktop holder: $(cat "$work/whole.log")"
started=$(cat "$scratch/lanes/l1/xvfb.pid")
in_lane true >"$work/again.log" 2>&1 || fail "the next test in the started lane failed: $(cat "$work/again.log")"
[ "$(cat "$scratch/lanes/l1/xvfb.pid")" = "$started" ] || fail "the next test started the running lane again"
ok "a lane that started whole runs the next test as it is"
"$tools/wine-lane.sh" stop "$scratch" || fail "the lanes' stop failed"
left=$(processes_of "$scratch/lanes/l1/prefix")
[ -z "$left" ] || fail "the lanes' stop left processes of the lane's prefix: $left"
ok "the lanes' stop leaves nothing of the lane"
