#!/usr/bin/env bash
# A Wine session's display keeps serving its programs while other X
# servers for the same display number come and go. Every session's Xvfb
# is display :0 in a network namespace of its own, and all of them share
# the machine's /tmp. An X server that listens on a socket file there
# loses it to the next X server for display 0, which takes the name and
# removes it when it ends; once its own last client has left, the server
# then makes a new socket for it, and the first program to connect after
# that is never answered: Wine's desktop process waits for its display
# for ever, and every program of the session that opens a window fails
# (the stand-in host with "0x80070578 Invalid window handle.").
#
# Here, in a mount namespace of the test's own with a /tmp/.X11-unix of
# its own (so that no other session on this machine is touched), a
# session made by the tools as every test gets one runs the stand-in host
# once; then another X server for display 0 starts and ends beside it,
# in a network namespace of its own, and the host runs twice more, each
# time after the session's display has had no client left.
#   wine-lane.sh with LANES wine_display_test.sh SOURCE_DIR BIN_DIR WORK_FOLDER
set -u
. "$(dirname "$0")/lane_test.sh" "$1"
bin=$(cd "$2" && pwd)
work=$(mkdir -p "$3" && cd "$3" && pwd)
template=${BRISOLT_TEMPLATE:?"run through tools/wine-lane.sh with, which sets BRISOLT_TEMPLATE"}
host_session=${BRISOLT_SESSIONS:?"run through tools/wine-lane.sh with, which sets BRISOLT_SESSIONS"}/wine_display

session_started=0
undo_more() {
  [ "$session_started" = 1 ] && "$source_dir/tools/wine-session.sh" stop "$host_session" >/dev/null 2>&1
  return 0
}

make_namespace ns_host --mount || fail "cannot make network and mount namespaces for the session"
brisolt_entry mount_admin mount_user "$ns_host" --net --mount
# (The folder itself is the computer's, as the system makes it at boot.)
"${mount_admin[@]}" sh -c '[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix' &&
  "${mount_admin[@]}" mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix ||
  fail "cannot give the session's mount namespace a /tmp/.X11-unix of its own"

session_started=1
"$source_dir/tools/wine-session.sh" start "$host_session" --in-netns "$ns_host" --prefix-from "$template" \
  >"$work/session.log" 2>&1 || fail "the session did not start: $(cat "$work/session.log")"
display=$(cat "$host_session/display")
xvfb=$(cat "$host_session/xvfb.pid")

# The session's X server with no client connected: it has reset.
no_client_left() {
  for _ in $(seq 300); do
    [ -z "$(in_namespace "$ns_host" ss -Hxp state connected | grep -F "pid=$xvfb,")" ] && return 0
    sleep 0.1
  done
  fail "programs of the session still use its display after 30 s: $(in_namespace "$ns_host" ss -Hxp state connected)"
}
host_runs() {  # WHAT
  local log="$work/$1.log" status=0
  no_client_left
  "${mount_user[@]}" ls -A /tmp/.X11-unix >"$work/$1.sockets"
  timeout 120 "$source_dir/tools/wine-run.sh" "$host_session" "$bin/brisolt-host.exe" --no-demo --seconds 1 \
    >"$log" 2>&1 || status=$?
  [ "$status" = 0 ] && grep -q "^Init: True" "$log" ||
    fail "the host $1 ended with status $status (socket files there: $(cat "$work/$1.sockets")): $(log_of "$log")"
  ok "the host $1 opened its window and ended"
}

host_runs "in the new session"

# Another X server for display $display, in a network namespace of its own
# but sharing the session's /tmp, as every other session's does.
other=$work/other-xvfb
"${mount_admin[@]}" unshare --net Xvfb "$display" -nolisten tcp -nolock >"$other.log" 2>&1 &
other_pid=$!
started+=("$other_pid")
# Listening on its socket file, as the sockets of its own network
# namespace say (not yet the session's, which it starts from).
socket_file=/tmp/.X11-unix/X${display#:}
session_net=$(readlink "/proc/$ns_host/ns/net")
listening=0
for _ in $(seq 100); do
  brisolt_alive "$other_pid" || break
  if [ "$(cat "/proc/$other_pid/comm" 2>/dev/null)" = Xvfb ] &&
     [ "$(readlink "/proc/$other_pid/ns/net")" != "$session_net" ] &&
     grep -q " $socket_file\$" "/proc/$other_pid/net/unix" 2>/dev/null; then
    listening=1
    break
  fi
  sleep 0.1
done
[ "$listening" = 1 ] || fail "the other X server for display $display did not start: $(cat "$other.log")"
stop "$other_pid"
ok "another X server for display $display started and ended beside the session"

host_runs "after the other X server ended"
host_runs "once more, after the session's display reset again"
