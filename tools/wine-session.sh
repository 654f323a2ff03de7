#!/usr/bin/env bash
# Starts or stops the one Xvfb display and the one persistent wineserver
# that a test run shares; the prefix lives in the build tree.
#   wine-session.sh start SESSION_FOLDER [--loopback-only | --in-netns NAME]
#   wine-session.sh stop SESSION_FOLDER
# With --loopback-only the wineserver and every program of the session run
# in a network namespace of their own that has nothing but loopback (and a
# route for sACN's multicast groups over it): in Wine the wineserver makes
# the sockets of Windows programs, so they live in its namespace. Nothing a
# test sends can leave the machine, and every port is free there. With
# --in-netns they run in namespace NAME, which the caller made and removes.
# Xvfb stays outside: its socket is a file.
set -eu
action=$1
state=$(mkdir -p "$2" && cd "$2" && pwd)
isolate=0
callers_netns=
case ${3:-} in
--loopback-only) isolate=1 ;;
--in-netns) callers_netns=${4:?--in-netns needs the name of a network namespace} ;;
esac
. "$(dirname "$0")/wine-env.sh" "$state"

start_display() {
  for n in $(seq 90 190); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && { echo ":$n" >"$state/display"; return 0; }
      kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null || break
      sleep 0.05
    done
  done
  echo "wine-session: could not start Xvfb" >&2
  return 1
}

make_namespace() {
  if ! ip netns add "$brisolt_netns" 2>"$state/netns.log"; then
    echo "wine-session: cannot make a network namespace for the tests" \
      "(ip netns add: $(cat "$state/netns.log")); they need root or CAP_SYS_ADMIN" >&2
    return 1
  fi
  ip -n "$brisolt_netns" link set lo up
  ip -n "$brisolt_netns" route add 239.255.0.0/16 dev lo src 127.0.0.1
}

# In the session's namespace, if it has one.
session() {
  if [ -e "/run/netns/$brisolt_netns" ]; then
    ip netns exec "$brisolt_netns" "$@"
  else
    "$@"
  fi
}

case $action in
start)
  "$0" stop "$state" >/dev/null 2>&1 || true
  . "$(dirname "$0")/wine-env.sh" "$state"  # without a namespace left from before
  [ "$isolate" = 1 ] && make_namespace
  if [ -n "$callers_netns" ]; then
    [ -e "/run/netns/$callers_netns" ] || { echo "wine-session: there is no network namespace $callers_netns" >&2; exit 1; }
    echo "$callers_netns" >"$state/netns"
    brisolt_netns=$callers_netns
  fi
  start_display
  export DISPLAY=$(cat "$state/display")
  mkdir -p "$WINEPREFIX"
  "$(dirname "$0")/wine-fonts.sh" "$state"
  # Nothing started here may keep the caller's output open: ctest waits
  # for every holder of a test's output to let go.
  session wineserver -p </dev/null >/dev/null 2>&1
  new_prefix=0
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-session: creating the Wine prefix in $WINEPREFIX (once per build tree)"
    new_prefix=1
  fi
  # Brings up (and on a new prefix, creates) Wine's own services now, so
  # that no test's process is their parent.
  session wineboot -i </dev/null >/dev/null 2>&1
  if [ "$new_prefix" = 1 ]; then
    # In the server that made the prefix, starting RpcSs times out (10 s
    # for every process that uses COM); a new server starts it at once.
    session wineserver -k </dev/null >/dev/null 2>&1 || true
    session wineserver -w </dev/null >/dev/null 2>&1 || true
    session wineserver -p </dev/null >/dev/null 2>&1
    session wineboot -i </dev/null >/dev/null 2>&1
  fi
  # Xvfb has no window manager: unmanaged windows hide and close at once
  # instead of waiting for one to answer.
  session wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  # The tests run at the prefix's default 96 dpi, also after a run that was
  # cut off while its 144-dpi tests had raised it.
  session wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f </dev/null >/dev/null 2>&1 || true
  echo "wine-session: display $DISPLAY, prefix $WINEPREFIX"
  if [ "$isolate" = 1 ]; then
    echo "wine-session: network namespace $brisolt_netns (loopback only)"
  elif [ -n "$callers_netns" ]; then
    echo "wine-session: network namespace $brisolt_netns (the caller's)"
  fi
  ;;
stop)
  wineserver -k 2>/dev/null || true
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid" "$state/display"
  fi
  if [ -f "$state/netns" ]; then
    rm -f "$state/netns"  # the caller's: it removes it
  elif [ -e "/run/netns/$brisolt_netns" ]; then
    ip netns delete "$brisolt_netns"
  fi
  ;;
*)
  echo "usage: wine-session.sh start|stop SESSION_FOLDER [--loopback-only | --in-netns NAME]" >&2
  exit 2
  ;;
esac
