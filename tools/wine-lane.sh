#!/usr/bin/env bash
# The tests' Wine lanes: each lane a Wine session of its own (prefix,
# wineserver, Xvfb display, network namespace with nothing but loopback),
# all laid over one prefix made once per build tree. ctest hands each test
# a lane of the kind it asks for (resource groups "lanes", "lanes_144dpi"
# and "lanes_german", from the build tree's lanes.json); without that,
# every test takes the first lane of its kind (BRISOLT_LANE_KIND, which
# the cases' environment names, "lanes" if not set). A lane runs one test
# at a time and is started by the first test that gets it. A Wine session
# that a test makes of its own goes into ROOT/sessions (BRISOLT_SESSIONS),
# where the lanes' stop ends it too: a test cut off by its timeout cannot.
#   wine-lane.sh template ROOT                 makes ROOT/template once
#   wine-lane.sh build ROOT PROGRAM.exe [ARGS] runs PROGRAM in the template,
#                                              outside any lane, without a
#                                              display: the build's own tools
#                                              and the lists of cases
#   wine-lane.sh prepare ROOT                  before the tests
#   wine-lane.sh run ROOT PROGRAM.exe [ARGS]   PROGRAM in a lane
#   wine-lane.sh with ROOT COMMAND [ARGS]      COMMAND holding a lane, whose
#                                              session folder it gets in
#                                              BRISOLT_SESSION (and the
#                                              template prefix, for a session
#                                              of its own, in BRISOLT_TEMPLATE,
#                                              the folder for that session in
#                                              BRISOLT_SESSIONS)
#   wine-lane.sh stop ROOT                     after the tests
set -eu
here=$(cd "$(dirname "$0")" && pwd)
action=${1:-}
[ $# -ge 2 ] || { echo "usage: wine-lane.sh template|build|prepare|run|with|stop ROOT [...]" >&2; exit 2; }
root=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
template=$root/template

# The prefix every lane starts from, made once under a lock (the cases of
# several test programs are listed at the same time while building), and
# again when Wine was updated: Wine updates none of the prefixes made from
# it by itself.
make_template() {
  exec 8>"$root/template.lock"
  flock 8
  local stamp
  # A prefix made before its Wine files were links is made again too.
  stamp="$(stat -c %Y "$(wine_inf)" 2>/dev/null || echo none), Wine's files linked"
  if [ -f "$template/ready" ] && [ "$(cat "$template/ready")" = "$stamp" ]; then
    exec 8>&-
    return 0
  fi
  rm -rf "$template"
  mkdir -p "$template"
  # Wine's own fonts in the prefix every lane is laid over.
  "$here/wine-fonts.sh" "$template"
  (
    . "$here/wine-env.sh" "$template"
    unset DISPLAY
    echo "wine-lane: making the build tree's Wine prefix in $WINEPREFIX (once), which the build's own tools, the tests and the demo use" >&2
    brisolt_boot >"$template/boot.log" 2>&1 || { cat "$template/boot.log" >&2; exit 1; }
    wineserver -w
  )
  remove_template_server_folder
  link_wine_files "$template/prefix"
  # Wine updates none of the prefixes laid over or copied from this one by
  # itself (it would write its new files through the links): this one is
  # made anew when Wine was updated.
  echo disable >"$template/prefix/.update-timestamp"
  echo "$stamp" >"$template/ready"
  exec 8>&-
}
# Wine's own programs and libraries in PREFIX, which Wine copies into every
# prefix it makes (half a gigabyte), as symbolic links to Wine's files.
link_wine_files() {  # PREFIX
  local wine_files=/usr/lib/i386-linux-gnu/wine/i386-windows file
  [ -d "$wine_files" ] || return 0
  while IFS= read -r -d '' file; do
    [ -f "$wine_files/${file##*/}" ] && cmp -s "$file" "$wine_files/${file##*/}" || continue
    ln -sf "$wine_files/${file##*/}" "$file"
  done < <(find "$1/drive_c" -type f -print0)
}
# The socket folder of the template's server under /run/user/UID (where
# that exists) once the server has ended; the build starts it again for
# its own tools when it needs it.
remove_template_server_folder() {
  (
    . "$here/wine-env.sh" "$template"
    folder=$(brisolt_runtime_server_folder) || exit 0
    [ -e "$folder/socket" ] || rm -rf "$folder"
  )
}
# Wine's own setup file, whose time Wine compares with the prefix's.
wine_inf() {
  local wine inf
  wine=$(readlink -f "$(command -v wine)")
  for inf in "$(dirname "$wine")/../share/wine/wine.inf" /usr/share/wine/wine.inf; do
    [ -f "$inf" ] && { echo "$inf"; return; }
  done
  echo /usr/share/wine/wine.inf
}

# The lane ctest gave this test, by the first resource of its first group.
lane_of_test() {
  local type=${BRISOLT_LANE_KIND:-lanes}
  if [ "${CTEST_RESOURCE_GROUP_COUNT:-0}" -ge 1 ]; then
    type=${CTEST_RESOURCE_GROUP_0%%,*}
  fi
  local variable="CTEST_RESOURCE_GROUP_0_${type^^}" id=""
  id=${!variable:-}
  id=${id#id:}
  id=${id%%,*}
  if [ -z "$id" ]; then
    case $type in
    lanes_144dpi) id=d1 ;;
    lanes_german) id=g1 ;;
    *) id=l1 ;;
    esac
  fi
  echo "$id"
}

# Starts the lane in folder $1 unless it runs; its kind is in its id. A
# lane runs once it has started whole (its marker "ready") and its
# namespaces are still there: one whose start failed half way has
# namespaces, but perhaps no display, prefix or desktop.
start_lane() {
  local lane=$1 id
  id=$(basename "$lane")
  if [ -f "$lane/ready" ] && (. "$here/wine-env.sh" "$lane" && "${brisolt_enter[@]}" true) 2>/dev/null; then
    return 0
  fi
  rm -f "$lane/ready"
  local options=(--loopback-only --prefix-from "$template/prefix") locale=C
  case $id in
  d*) options+=(--dpi 144) ;;
  g*) locale=de_DE.UTF-8 ;;
  esac
  # Wine takes its locale from the environment, also for the services the
  # lane's first program starts.
  if ! LC_ALL=$locale "$here/wine-session.sh" start "$lane" "${options[@]}" >"$lane.log" 2>&1; then
    cat "$lane.log" >&2
    echo "wine-lane: could not start lane $id" >&2
    return 1
  fi
  hold_desktop "$lane" "$locale" || { cat "$lane.log" >&2; return 1; }
  : >"$lane/ready"
}

# The lane's desktop held open from its start to its end by a program of
# its own (the build names it in ROOT/desktop_holder; tests/lane_desktop.cpp
# says why), so that no test starts the desktop's process. Its output
# goes to the lane's log, not to any test's.
hold_desktop() {  # LANE LOCALE
  local lane=$1 holder
  holder=$(cat "$root/desktop_holder" 2>/dev/null) || return 0
  [ -f "$holder" ] || { echo "wine-lane: $holder, which holds the lanes' desktops, is not built" >>"$lane.log"; return 1; }
  (
    . "$here/wine-env.sh" "$lane"
    LC_ALL=$2 setsid "${brisolt_enter[@]}" wine "$holder" </dev/null >"$lane/desktop.log" 2>&1 &
  )
  for _ in $(seq 300); do
    grep -q ready "$lane/desktop.log" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "wine-lane: the lane's desktop did not open: $(cat "$lane/desktop.log")" >>"$lane.log"
  return 1
}

# Holds the lane's lock while COMMAND runs (closed for COMMAND itself, so
# that nothing it leaves behind keeps the lane), and passes a stop on to it.
run_in_lane() {  # run|with COMMAND...
  local how=$1 id lane child status=0
  shift
  id=$(lane_of_test)
  mkdir -p "$root/lanes"
  lane=$root/lanes/$id
  make_template
  exec 9>"$lane.lock"
  flock 9
  start_lane "$lane" 9>&-
  mkdir -p "$root/sessions"
  export BRISOLT_SESSION=$lane BRISOLT_TEMPLATE=$template/prefix BRISOLT_SESSIONS=$root/sessions
  if [ "$how" = run ]; then
    "$here/wine-run.sh" "$lane" "$@" 9>&- &
  else
    "$@" 9>&- &
  fi
  child=$!
  trap 'kill -TERM "$child" 2>/dev/null' TERM INT
  wait "$child" || status=$?
  # A stop interrupts the first wait; the second one sees the end.
  kill -0 "$child" 2>/dev/null && { wait "$child" || status=$?; }
  exit $status
}

case $action in
template)
  make_template
  ;;
build)
  make_template
  . "$here/wine-env.sh" "$template"
  unset DISPLAY
  exec wine "$@"
  ;;
prepare)
  if ! why=$("$here/wine-session.sh" check); then
    echo "wine-lane: $why" >&2
    exit 1
  fi
  # A run that was cut off may have left lanes running.
  "$0" stop "$root"
  make_template
  # No listing may still write into the prefix the lanes lie over.
  (. "$here/wine-env.sh" "$template" && wineserver -w)
  remove_template_server_folder
  ;;
run)
  [ $# -ge 1 ] || { echo "usage: wine-lane.sh run ROOT PROGRAM.exe [ARGS...]" >&2; exit 2; }
  run_in_lane run "$@"
  ;;
with)
  [ $# -ge 1 ] || { echo "usage: wine-lane.sh with ROOT COMMAND [ARGS...]" >&2; exit 2; }
  run_in_lane with "$@"
  ;;
stop)
  # All at once: a display and a namespace each take a moment to end. The
  # tests' own sessions are left running only by a test that was cut off.
  stopping=() status=0
  for lane in "$root"/lanes/*/ "$root"/sessions/*/; do
    [ -d "$lane" ] || continue
    lane=${lane%/}
    (
      exec 9>"$lane.lock"
      flock 9
      "$here/wine-session.sh" stop "$lane"
      rm -rf "$lane" "$lane.log"
    ) &
    stopping+=($!)
  done
  for pid in "${stopping[@]}"; do wait "$pid" || status=1; done
  remove_template_server_folder
  exit $status
  ;;
*)
  echo "usage: wine-lane.sh template|build|prepare|run|with|stop ROOT [...]" >&2
  exit 2
  ;;
esac
