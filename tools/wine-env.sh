# Sourced (bash): the Wine environment of one test session.
# $1: the session folder (holds the prefix and the display number, and,
# for a session started with --loopback-only, the ids of the processes
# that hold its namespaces).
brisolt_state=$(mkdir -p "$1" && cd "$1" && pwd)
export WINEPREFIX="$brisolt_state/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko to install, and no menu builder, which would write the
# user's desktop menus and file types under HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Debian's Wine keeps each server's socket folder under TMPDIR (unless
# /run/user/UID exists), in a folder whose name it writes into the prefix;
# kept in the session folder, it goes with the session. Every process of
# the session must see the same TMPDIR, or it finds no server and starts
# one of its own.
export TMPDIR="$brisolt_state/tmp"
mkdir -p "$TMPDIR"
if [ -f "$brisolt_state/display" ]; then
  DISPLAY=$(cat "$brisolt_state/display")
  export DISPLAY
fi

# How to run a command inside the session's namespaces, if it has them,
# in the folder that is current when this file is sourced:
#   "${brisolt_enter[@]}" COMMAND...        as the invoking user
#   "${brisolt_enter_admin[@]}" COMMAND...  as root there, to set up its network
# A root session has a network and a mount namespace of its own; anyone
# else's has them inside a user namespace where they are root, and a
# second user namespace inside that one where they are themselves again
# (Wine and olad run there: Wine keeps its server folder under the
# user's own id, and olad refuses root).
brisolt_enter=()
brisolt_enter_admin=()
brisolt_mode=
# Whether the process $1 still holds the namespace recorded at the start,
# and not some later process that got its id.
brisolt_holds() {
  [ -n "$1" ] && [ "$(stat -L -c %i "/proc/$1/ns/net" 2>/dev/null)" = "$(cat "$brisolt_state/netns.id" 2>/dev/null)" ]
}
# The commands that enter the namespaces of process HOLDER that nsenter's
# OPTIONS name, into the arrays named ADMIN (as root there) and USER (as
# the invoking user), for a session of this one's mode: a user session's
# HOLDER is inside its outer user namespace, so that is entered first
# (only its root may enter the network one), and then the inner one.
brisolt_entry() {  # ADMIN USER HOLDER OPTION...
  local -n brisolt_admin_=$1 brisolt_user_=$2
  local holder=$3
  shift 3
  if [ "$brisolt_mode" = user ]; then
    brisolt_admin_=(nsenter --target "$holder" --user "$@" --preserve-credentials --)
    brisolt_user_=("${brisolt_admin_[@]}" nsenter --target "$brisolt_user_holder" --user --preserve-credentials --)
  else
    brisolt_admin_=(nsenter --target "$holder" "$@" --)
    brisolt_user_=("${brisolt_admin_[@]}")
  fi
}
if [ -f "$brisolt_state/namespace" ]; then
  brisolt_holder=$(cat "$brisolt_state/holder.pid" 2>/dev/null || true)
  brisolt_user_holder=$(cat "$brisolt_state/user-holder.pid" 2>/dev/null || true)
  brisolt_mode=$(cat "$brisolt_state/namespace")
  case $brisolt_mode in
  root) brisolt_holds "$brisolt_holder" &&
          brisolt_entry brisolt_enter_admin brisolt_enter "$brisolt_holder" --net --mount --wd="$PWD" ;;
  user) brisolt_holds "$brisolt_holder" && brisolt_holds "$brisolt_user_holder" &&
          brisolt_entry brisolt_enter_admin brisolt_enter "$brisolt_holder" --net --mount --wd="$PWD" ;;
  esac
  # Never run outside a namespace the session was meant to have.
  if [ ${#brisolt_enter[@]} = 0 ]; then
    brisolt_enter=(sh -c 'echo "$0" >&2; exit 1' "wine-env: the namespaces of the session $brisolt_state are gone")
    brisolt_enter_admin=("${brisolt_enter[@]}")
  fi
fi

# Boots the session's server (its prefix made if it is new) and waits for
# Wine's own services: Wine boots a server with its first program, here
# one that does nothing else. Never wineboot as that first program: Wine
# boots the server before it, and wineboot then boots it again, with a
# second service manager, which takes some of the requests to start RpcSs
# and lets them time out (3 s, then 10 s, in a process that uses COM).
brisolt_boot() {
  "${brisolt_enter[@]}" wine cmd /c exit </dev/null
}

# Where Wine keeps the session's server socket instead when /run/user/UID
# exists (then it stays there until the user logs out, unless removed): a
# folder named by the prefix's device and inode, as the session's programs
# see the prefix.
brisolt_runtime_server_folder() {
  local device inode
  [ -d "/run/user/$(id -u)" ] || return 1
  read -r device inode < <("${brisolt_enter[@]}" stat -c '%D %i' "$WINEPREFIX" 2>/dev/null) || return 1
  printf '/run/user/%s/wine/server-%s-%x\n' "$(id -u)" "$device" "$inode"
}

# Waits until FILE exists and is not empty, while process PID (if given) lives.
brisolt_wait_for_file() {  # FILE SECONDS [PID]
  for _ in $(seq $(($2 * 20))); do
    [ -s "$1" ] && return 0
    [ -n "${3:-}" ] && ! brisolt_alive "$3" && break
    sleep 0.05
  done
  [ -s "$1" ]
}

# A process that holds namespaces until it is stopped: COMMAND (which
# makes or enters them) runs sh, which runs SETUP, writes its own id into
# FILE, so that it is right however the shell starts it, and sleeps.
# Started in a session of its own, its output to LOG; its id (as the
# shell started it) in brisolt_spawned, also when it fails to write FILE
# within 10 s, which this returns as a failure.
brisolt_spawn_holder() {  # FILE LOG SETUP COMMAND...
  local file=$1 log=$2 setup=$3
  shift 3
  setsid "$@" sh -c "$setup"'; echo $$ >"$0"; exec sleep infinity' "$file" </dev/null >>"$log" 2>&1 &
  brisolt_spawned=$!
  brisolt_wait_for_file "$file" 10 "$brisolt_spawned"
}

# When process PID started (clock ticks after boot), which tells it from a
# later process that got the same id: ids come round again within seconds
# on a machine that starts many processes.
brisolt_started() {  # PID
  local stat fields
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -ra fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# Whether process PID is there and has not ended: one that has ended but
# whose parent has not yet collected it (a zombie) has. Given STARTED,
# only the process that started then counts.
brisolt_alive() {  # PID [STARTED]
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  if [ -n "${2:-}" ]; then
    local fields
    read -ra fields <<<"${stat##*) }"
    [ "${fields[19]}" = "$2" ] || return 1
  fi
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

# Stops process PID, if it is there (and, given COMM, still the process of
# that command name, not a later one that got its id): TERM, up to 5 s to
# end, then KILL, and up to 5 s more to be gone; collected if it is a child
# of this shell. Only the process that had the id when this began is
# waited for and killed, never one that got the id after it ended.
brisolt_stop() {  # PID [COMM]
  local pid=$1 started
  [ -n "$pid" ] || return 0
  if [ -n "${2:-}" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "$2" ]; then
    return 0
  fi
  started=$(brisolt_started "$pid") || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    brisolt_alive "$pid" "$started" || break
    sleep 0.1
  done
  if brisolt_alive "$pid" "$started"; then
    kill -KILL "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      brisolt_alive "$pid" "$started" || break
      sleep 0.1
    done
  fi
  wait "$pid" 2>/dev/null || true
}
