#!/usr/bin/env bash
# Starts or stops one Wine session: an Xvfb display, a persistent
# wineserver and its prefix, kept in the session folder.
#   wine-session.sh start SESSION_FOLDER [--loopback-only | --in-netns PID] [--prefix-from PREFIX] [--dpi N]
#                         [--current-display]
#   wine-session.sh stop SESSION_FOLDER
#   wine-session.sh check     whether this user can make the namespaces
#                             of --loopback-only; if not, one line why
# With --loopback-only the display, the wineserver and every program of
# the session run in a network namespace of their own that has nothing but
# loopback (and a route for sACN's multicast groups over it): in Wine the
# wineserver makes the sockets of Windows programs, so they live in its
# namespace. Nothing a test sends can leave the machine, and every port is
# free there. Root makes the namespace directly; anyone else inside a user
# namespace of their own, where the kernel allows those (no named
# namespace, nothing under /run/netns). With --in-netns the session runs
# in the network and mount namespaces of process PID instead, which the
# caller made (as root, or from the root of a user namespace it owns, such
# as a lane's) and ends itself: a test that joins namespaces of its own.
# --prefix-from lays the session's prefix over a prefix made before
# (changes go to the session folder; the other prefix is left as it is);
# --dpi sets the display's dots per inch for the session's programs;
# --current-display runs them on the caller's DISPLAY, with its window
# manager, instead of an Xvfb display of the session's own.
set -eu
action=${1:-}
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: wine-session.sh start SESSION_FOLDER [--loopback-only | --in-netns PID] [--prefix-from PREFIX] [--dpi N]" >&2
  echo "                             [--current-display]" >&2
  echo "       wine-session.sh stop SESSION_FOLDER | check" >&2
  exit 2
}

# The namespaces a session of this user gets, made and left at once.
namespace_check() {
  if [ "$(id -u)" = 0 ]; then
    unshare --net --mount true 2>&1
  else
    unshare --user --map-root-user --net --mount \
      unshare --user --map-user="$(id -u)" --map-group="$(id -g)" true 2>&1
  fi
}

if [ "$action" = check ]; then
  if ! why=$(namespace_check); then
    echo "the tests need a network namespace of their own, and this kernel lets $(id -un) make none" \
      "(unshare: ${why#unshare: }): run them as root, or allow unprivileged user namespaces" \
      "(sysctl user.max_user_namespaces=10000, and kernel.unprivileged_userns_clone=1 where it exists)"
    exit 1
  fi
  exit 0
fi
[ $# -ge 2 ] || usage
state=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
isolate=0 callers="" template="" dpi="" current_display=0
while [ $# -gt 0 ]; do
  case $1 in
  --current-display) [ -n "${DISPLAY:-}" ] || usage; current_display=1 ;;
  --loopback-only) isolate=1 ;;
  --in-netns) [ $# -ge 2 ] || usage; isolate=1 callers=$2; shift ;;
  --prefix-from) [ $# -ge 2 ] || usage; template=$(cd "$2" && pwd); shift ;;
  --dpi) [ $# -ge 2 ] || usage; dpi=$2; shift ;;
  *) usage ;;
  esac
  shift
done

# Ends every Wine program and server of this session's prefix that is
# still there once its server was told to end: a program that had not
# reached the server then is not among those the server ends (once, a
# lane's desktop holder outlived its lane so), and a server whose
# namespaces can no longer be entered (their holder is gone) was told
# nothing. Found by its prefix, and by the Wine loader or server it runs,
# so nothing but this session's processes; again until a round finds
# none, as a program that was starting while its server ended is not yet
# there for the round (and starts a server of its own).
stop_prefix_programs() {
  local pid exe found
  for _ in 1 2 3 4 5; do
    found=0
    for pid in $(ls /proc | grep -x '[0-9]*'); do
      exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
      case $exe in */wine | */wine-preloader | */wineserver*) ;; *) continue ;; esac
      grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null || continue
      found=1
      brisolt_stop "$pid"
    done
    [ "$found" = 0 ] && return 0
  done
  return 0
}

# The socket folders of the session's ended server: its TMPDIR, and the
# one Wine made under /run/user/UID instead where that exists, as the start
# recorded it (the namespaces in which the prefix is what Wine saw may be
# gone by now). Wine's folder that holds that one is left: the user's own
# Wine may be using it.
remove_server_folders() {
  [ -f "$state/server-folder" ] && rm -rf "$(cat "$state/server-folder")"
  rm -rf "$state/server-folder" "$state/tmp"
}

# The loopback gets the route for sACN's groups, so that programs in the
# session can send to them and join them.
make_namespace() {
  local log="$state/namespace.log" holder
  rm -f "$state/namespace" "$state/holder.pid" "$state/user-holder.pid" "$state/netns.id" "$state/netns"
  : >"$log"
  local up='ip link set lo up && ip route add 239.255.0.0/16 dev lo src 127.0.0.1 || exit 1'
  mode=user
  [ "$(id -u)" = 0 ] && mode=root
  if [ -n "$callers" ]; then
    [ -d "/proc/$callers/ns" ] || { echo "wine-session: there is no process $callers to hold the namespaces" >&2; return 1; }
    echo "$callers" >"$state/holder.pid"
    echo "$callers" >"$state/netns"  # the caller's: it ends the process
  else
    local outer=(unshare --net --mount)
    [ "$mode" = user ] && outer=(unshare --user --map-root-user --net --mount)
    if ! brisolt_spawn_holder "$state/holder.pid" "$log" "$up" "${outer[@]}"; then
      echo "wine-session: cannot make the session's network namespace: $(cat "$log")" >&2
      return 1
    fi
  fi
  holder=$(cat "$state/holder.pid")
  stat -L -c %i "/proc/$holder/ns/net" >"$state/netns.id"
  if [ "$mode" = user ]; then
    if ! brisolt_spawn_holder "$state/user-holder.pid" "$log" : \
           nsenter --target "$holder" --user --net --mount --preserve-credentials -- \
           unshare --user --map-user="$(id -u)" --map-group="$(id -g)"; then
      echo "wine-session: cannot make the session's inner user namespace: $(cat "$log")" >&2
      return 1
    fi
  fi
  echo "$mode" >"$state/namespace"
  . "$here/wine-env.sh" "$state"
}

# The prefix laid over the one given, inside the session's mount
# namespace; where the kernel will not, or there is none, a copy.
lay_prefix() {
  rm -rf "$state/prefix" "$state/upper" "$state/work"
  mkdir -p "$state/prefix" "$state/upper" "$state/work"
  if [ "$isolate" = 1 ] && "${brisolt_enter_admin[@]}" mount -t overlay overlay \
       -o "lowerdir=$template,upperdir=$state/upper,workdir=$state/work" "$state/prefix" 2>>"$state/namespace.log"; then
    return 0
  fi
  cp -a "$template/." "$state/prefix/"
}

# Xvfb picks a free display number itself and says which. One at a time,
# across every build tree and user of the machine: an Xvfb that does not
# know its number yet writes its compiled keymap where another one starting
# then would write its own. The lock is taken on the Xvfb program itself,
# which every such start has and which nobody else locks, so no lock file
# is left behind. Its one socket is the abstract one, which belongs to the
# session's network namespace: a socket file in /tmp/.X11-unix, which every
# session on this computer shares (and in which each namespace's display
# is :0), would be taken over and removed by the next X server for the
# same number; the server then makes it again when its last client has
# left, and keeps no longer answering the next one to connect (Xvfb 21.1),
# so Wine's desktop never gets its display. Nor does it reset when its
# last client leaves: a reset compiles the keymap again, outside the lock,
# into the file that every display of its number shares.
start_display() {
  rm -f "$state/display" "$state/display.fd"
  exec 7<"$(command -v Xvfb)"
  flock 7
  setsid "${brisolt_enter[@]}" sh -c 'echo $$ >"$0"; exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix -noreset 3>"$1"' \
    "$state/xvfb.pid" "$state/display.fd" </dev/null >"$state/xvfb.log" 2>&1 7>&- &
  if ! brisolt_wait_for_file "$state/display.fd" 20 $!; then
    echo "wine-session: could not start Xvfb: $(tail -n 5 "$state/xvfb.log")" >&2
    return 1
  fi
  echo ":$(head -n 1 "$state/display.fd")" >"$state/display"
  exec 7>&-
}

case $action in
start)
  "$0" stop "$state" >/dev/null 2>&1 || true
  . "$here/wine-env.sh" "$state"
  [ "$isolate" = 1 ] && make_namespace
  [ -n "$template" ] && lay_prefix
  if [ "$current_display" = 1 ]; then
    echo "$DISPLAY" >"$state/display"
  else
    start_display
    export DISPLAY=$(cat "$state/display")
  fi
  mkdir -p "$WINEPREFIX"
  # Nothing started here may keep the caller's output open: ctest waits
  # for every holder of a test's output to let go.
  "${brisolt_enter[@]}" "$here/wine-fonts.sh" "$state"
  "${brisolt_enter[@]}" wineserver -p </dev/null >/dev/null 2>&1
  if ! "${brisolt_enter[@]}" test -f "$WINEPREFIX/system.reg"; then
    echo "wine-session: creating the Wine prefix in $WINEPREFIX (once)"
  fi
  # Wine's own services now, so that no test's process is their parent.
  brisolt_boot >/dev/null 2>&1
  brisolt_runtime_server_folder >"$state/server-folder" || rm -f "$state/server-folder"
  if [ "$current_display" = 1 ]; then
    "${brisolt_enter[@]}" wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f </dev/null >/dev/null 2>&1 || true
  else
    # Xvfb has no window manager: unmanaged windows hide and close at once
    # instead of waiting for one to answer.
    "${brisolt_enter[@]}" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  fi
  if [ -n "$dpi" ]; then
    "${brisolt_enter[@]}" wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
      </dev/null >/dev/null 2>&1
  else
    # The default 96 dpi, also in a prefix that a cut-off run left raised.
    "${brisolt_enter[@]}" wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f </dev/null >/dev/null 2>&1 || true
  fi
  echo "wine-session: display $DISPLAY, prefix $WINEPREFIX${dpi:+, $dpi dpi}"
  if [ "$isolate" = 1 ]; then
    if [ -n "$callers" ]; then
      echo "wine-session: network namespace of process $callers (the caller's, $(cat "$state/namespace"))"
    else
      echo "wine-session: network namespace of process $(cat "$state/holder.pid") (loopback only, $(cat "$state/namespace"))"
    fi
  fi
  ;;
stop)
  . "$here/wine-env.sh" "$state"
  "${brisolt_enter[@]}" wineserver -k 2>/dev/null || true
  "${brisolt_enter[@]}" wineserver -w 2>/dev/null || true
  stop_prefix_programs
  remove_server_folders
  if [ -f "$state/xvfb.pid" ]; then
    brisolt_stop "$(cat "$state/xvfb.pid")" Xvfb
    rm -f "$state/xvfb.pid" "$state/display.fd"
  fi
  rm -f "$state/display"
  # The namespaces go with the last process inside them, the overlay with
  # them; the caller's holder it ends itself, so the overlay is taken down
  # here.
  if [ -f "$state/netns" ] && [ -d "$state/upper" ]; then
    "${brisolt_enter_admin[@]}" umount "$state/prefix" 2>/dev/null || true
  fi
  for holder in user-holder holder; do
    pid=$(cat "$state/$holder.pid" 2>/dev/null || true)
    if [ "$holder" = user-holder ] || [ ! -f "$state/netns" ]; then
      if brisolt_holds "$pid"; then brisolt_stop "$pid" sleep; fi
    fi
    rm -f "$state/$holder.pid"
  done
  rm -f "$state/namespace" "$state/netns.id" "$state/netns"
  # A prefix laid over another one is the session's alone.
  if [ -d "$state/upper" ]; then
    chmod -R u+rwx "$state/work" 2>/dev/null || true
    rm -rf "$state/prefix" "$state/upper" "$state/work"
  fi
  ;;
*)
  usage
  ;;
esac
