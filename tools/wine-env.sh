# Sourced (bash): the Wine environment of one test session.
# $1: the session folder (holds the prefix and the display number, and,
# for a session started with --loopback-only, the ids of the processes
# that hold its namespaces).
brisolt_state=$(mkdir -p "$1" && cd "$1" && pwd)
export WINEPREFIX="$brisolt_state/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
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
# Whether the process $1 still holds the namespace recorded at the start,
# and not some later process that got its id.
brisolt_holds() {
  [ -n "$1" ] && [ "$(stat -L -c %i "/proc/$1/ns/net" 2>/dev/null)" = "$(cat "$brisolt_state/netns.id" 2>/dev/null)" ]
}
if [ -f "$brisolt_state/namespace" ]; then
  brisolt_holder=$(cat "$brisolt_state/holder.pid" 2>/dev/null || true)
  brisolt_user_holder=$(cat "$brisolt_state/user-holder.pid" 2>/dev/null || true)
  case $(cat "$brisolt_state/namespace") in
  root)
    if brisolt_holds "$brisolt_holder"; then
      brisolt_enter=(nsenter --target "$brisolt_holder" --net --mount --wd="$PWD" --)
      brisolt_enter_admin=("${brisolt_enter[@]}")
    fi
    ;;
  user)
    if brisolt_holds "$brisolt_holder" && brisolt_holds "$brisolt_user_holder"; then
      # The outer user namespace first: only its root may enter the network one.
      brisolt_enter_admin=(nsenter --target "$brisolt_holder" --user --net --mount --preserve-credentials --wd="$PWD" --)
      brisolt_enter=("${brisolt_enter_admin[@]}" nsenter --target "$brisolt_user_holder" --user --preserve-credentials --)
    fi
    ;;
  esac
  # Never run outside a namespace the session was meant to have.
  if [ ${#brisolt_enter[@]} = 0 ]; then
    brisolt_enter=(sh -c 'echo "$0" >&2; exit 1' "wine-env: the namespaces of the session $brisolt_state are gone")
    brisolt_enter_admin=("${brisolt_enter[@]}")
  fi
fi
