# Sourced (bash) by the tests that run as scripts in a Wine lane, through
# tools/wine-lane.sh with: the lane's session and how to enter it, how a
# check fails or passes, the network namespaces a test makes of its own,
# and the processes the test starts (each added to `started`), stopped by
# their ids at the end, then its namespaces, then its scratch folder `work`
# (if it made one); a test with more to undo defines undo_more, which runs
# before its namespaces go. A Wine session of the test's own goes into
# $BRISOLT_SESSIONS, where the lanes' stop ends it if the test cannot.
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
wait_for() {  # LOG TEXT SECONDS [PID]: until LOG holds TEXT, while process PID (if given) lives
  for _ in $(seq $(($3 * 10))); do
    log_of "$1" | grep -qF -- "$2" && return 0
    [ -n "${4:-}" ] && ! brisolt_alive "$4" && break
    sleep 0.1
  done
  log_of "$1" | grep -qF -- "$2"
}

# ------------------------------------------------------- network namespaces
# Namespaces of the test's own, each held by a process of its own and
# named by that process's id. They are made from the lane's root: as root
# that is root itself; for anyone else it is root of the lane's user
# namespace, which may make network namespaces and join them, without
# real root. Commands run there as the invoking user (for anyone else in
# the lane's inner user namespace, where they are themselves).

namespaces=()
# A network namespace with its loopback up and nothing else; with
# --mount a mount namespace too (for a Wine session laid over a prefix).
make_namespace() {  # VARIABLE [--mount]: the holder's id into VARIABLE
  local file holder=
  file=$(mktemp "$session/holder.XXXXXX") || return 1
  # Its id is the test's to stop from the start, also if it never says it.
  brisolt_spawn_holder "$file" /dev/null 'ip link set lo up || exit 1' \
    "${brisolt_enter_admin[@]}" unshare --net ${2:+"$2"}
  local status=$?
  namespaces+=("$brisolt_spawned")
  holder=$(cat "$file")
  rm -f "$file"
  [ "$status" = 0 ] && [ -n "$holder" ] || return 1
  [ "$holder" = "$brisolt_spawned" ] || namespaces+=("$holder")
  printf -v "$1" %s "$holder"
}
# The commands that enter HOLDER's network namespace: ns_admin as root of
# the lane, ns_user as the invoking user.
namespace_entry() {  # HOLDER
  brisolt_entry ns_admin ns_user "$1" --net
}
as_admin_in() {  # HOLDER COMMAND...
  namespace_entry "$1"
  shift
  "${ns_admin[@]}" "$@"
}
in_namespace() {  # HOLDER COMMAND...
  namespace_entry "$1"
  shift
  "${ns_user[@]}" "$@"
}
# For a command started in the background, `spawn_in_namespace HOLDER COMMAND... &`:
# the shell that runs it becomes the command, so $! is the command's id.
spawn_in_namespace() {  # HOLDER COMMAND...
  namespace_entry "$1"
  shift
  exec "${ns_user[@]}" "$@"
}
# A veth pair between two namespaces, an address on each end, and the route
# for sACN's multicast groups over it.
join_namespaces() {  # HOLDER_A ADDRESS_A/PREFIX HOLDER_B ADDRESS_B/PREFIX
  as_admin_in "$1" ip link add veth0 type veth peer name veth0 netns "$3" || return 1
  local holder address holder_address
  for holder_address in "$1 $2" "$3 $4"; do
    read -r holder address <<<"$holder_address"
    as_admin_in "$holder" ip addr add "$address" dev veth0 || return 1
    as_admin_in "$holder" ip link set veth0 up || return 1
    multicast_route "$holder" on || return 1
  done
}
multicast_route() {  # HOLDER on|off: the route for sACN's groups over the veth pair
  if [ "$2" = on ]; then
    as_admin_in "$1" ip route replace 239.255.0.0/16 dev veth0
  else
    as_admin_in "$1" ip route del 239.255.0.0/16 dev veth0
  fi
}
namespace_links() {  # HOLDER: its links, "lo veth0 "
  as_admin_in "$1" ip -o link show | awk -F': ' '{sub(/@.*/, "", $2); print $2}' | tr '\n' ' '
}

# ------------------------------------------------------- processes we start

started=()
work=
# Stops PID, a process this test started, if it still runs. Only while
# this shell has not collected it (by `wait`, or by itself once it ended)
# is the id surely still that process's: after that, the kernel may give
# it to any new process.
stop() {  # PID
  jobs -rp | grep -qxF -- "$1" || return 0
  brisolt_stop "$1"
}
undo_more() { :; }
cleanup() {
  for pid in "${started[@]}"; do stop "$pid"; done
  undo_more
  # A namespace goes with the last process in it, its veth pair with it.
  for pid in "${namespaces[@]}"; do stop "$pid"; done
  [ -n "$work" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT
