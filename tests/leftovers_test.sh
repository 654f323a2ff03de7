#!/usr/bin/env bash
# What a run leaves in the user's home and temporary folder: nothing. With
# HOME and TMPDIR pointed at fresh folders of this test, it runs what
# tools/run.sh and tools/test.sh run once they have built: the demo's
# session, laid over the lanes' prefix (its Wine server, its Xvfb display,
# Wine's own services booting, the host with the demo and a screenshot),
# and a test lane of its own (namespaces, overlay prefix, desktop holder),
# each stopped as those scripts stop them; then it lists both folders
# again and compares them with their lists made before. Wine's menu
# builder would write the desktop's menus and file types under HOME, and
# Wine keeps its servers' socket folders under TMPDIR.
#   leftovers_test.sh SOURCE_DIR LANES_ROOT BIN_DIR WORK_FOLDER
set -u
source_dir=$(cd "$1" && pwd)
lanes=$(cd "$2" && pwd)
bin=$(cd "$3" && pwd)
work=$(mkdir -p "$4" && cd "$4" && pwd)
tools=$source_dir/tools

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
ok() { echo "ok: $*"; }

session=$work/run
scratch=$work/lanes
cleanup() {
  "$tools/wine-session.sh" stop "$session" >/dev/null 2>&1
  [ -d "$scratch" ] && "$tools/wine-lane.sh" stop "$scratch" >/dev/null 2>&1
  rm -rf "$work"
  return 0
}
trap cleanup EXIT
rm -rf "$work"/*
[ -f "$lanes/template/ready" ] || fail "no lanes' prefix in $lanes/template: the wine_session fixture makes it"

mkdir -p "$work/home" "$work/tmp"
export HOME=$work/home TMPDIR=$work/tmp
# Where the user's desktop files go when these are not set: under HOME.
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
listing() { [ -d "$1" ] && (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }
home_before=$(listing "$HOME")
tmp_before=$(listing "$TMPDIR")
# Fresh, so that whatever is in them afterwards is the run's.
[ -z "$home_before$tmp_before" ] || fail "the fresh folders are not empty"

# The demo's session, as tools/run.sh has it without a display.
"$tools/wine-session.sh" start "$session" --prefix-from "$lanes/template/prefix" >"$work/session.log" 2>&1 ||
  fail "the demo's session did not start: $(cat "$work/session.log")"
"$tools/wine-run.sh" "$session" "$bin/brisolt-host.exe" --demo --start-address 1 --seconds 1 \
  --screenshot "$session/screenshot.png" >"$work/host.log" 2>&1 || fail "the host failed: $(cat "$work/host.log")"
grep -q '^demo: diagonal pattern clicked, Start pressed' "$work/host.log" ||
  fail "the demo did not start the light: $(cat "$work/host.log")"
[ -s "$session/screenshot.png" ] || fail "the demo saved no screenshot: $(cat "$work/host.log")"
"$tools/wine-session.sh" stop "$session" >>"$work/session.log" 2>&1 || fail "the demo's session did not stop"
ok "the demo ran in a session of its own and stopped"

# A test lane of its own, as ctest's tests start and stop them.
mkdir -p "$scratch"
ln -s "$lanes/template" "$scratch/template"
cp "$lanes/desktop_holder" "$scratch/desktop_holder"
env -u CTEST_RESOURCE_GROUP_COUNT -u BRISOLT_LANE_KIND "$tools/wine-lane.sh" with "$scratch" \
  sh -c 'grep -q ready "$BRISOLT_SESSION/desktop.log"' >"$work/lane.log" 2>&1 ||
  fail "the lane did not start with its desktop: $(cat "$work/lane.log")"
"$tools/wine-lane.sh" stop "$scratch" >>"$work/lane.log" 2>&1 || fail "the lane did not stop: $(cat "$work/lane.log")"
ok "a lane started with its desktop and stopped"

home_after=$(listing "$HOME") || fail "HOME, $HOME, is gone"
tmp_after=$(listing "$TMPDIR") || fail "TMPDIR, $TMPDIR, is gone"
[ "$home_after" = "$home_before" ] || fail "left in HOME: $(diff <(echo "$home_before") <(echo "$home_after") | sed -n 's/^> //p' | tr '\n' ' ')"
[ "$tmp_after" = "$tmp_before" ] || fail "left in TMPDIR: $(diff <(echo "$tmp_before") <(echo "$tmp_after") | sed -n 's/^> //p' | tr '\n' ' ')"
ok "nothing left in HOME or TMPDIR"
