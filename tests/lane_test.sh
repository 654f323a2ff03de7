# Sourced (bash) by the tests that run as scripts in a Wine lane, through
# tools/wine-lane.sh with: the lane's session and how to enter it, how a
# check fails or passes, and the processes the test starts (each added to
# `started`), stopped by their ids at the end, when the test's scratch
# folder `work` (if it made one) goes too; a test with more to undo
# defines undo_more.
#   . lane_test.sh SOURCE_DIR
source_dir=$(cd "$1" && pwd)
session=${BRISOLT_SESSION:?"run through tools/wine-lane.sh with, which sets BRISOLT_SESSION"}
. "$source_dir/tools/wine-env.sh" "$session"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
ok() { echo "ok: $*"; }
in_ns() { "${brisolt_enter[@]}" "$@"; }
log_of() { tr -d '\r' <"$1"; }

started=()
work=
stop() {
  local pid=$1
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
undo_more() { :; }
cleanup() {
  for pid in "${started[@]}"; do stop "$pid"; done
  undo_more
  [ -n "$work" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT
