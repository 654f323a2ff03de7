# Sourced by the tests that run the stand-in host against OLA's olad: the
# namespaces, the processes they start and stop by id, olad itself, the
# host, and how they read what OLA recorded and what the plug-in showed.
# The caller sets source_dir, bin (the built programs), session (the host's
# Wine session folder) and work (a folder for logs).

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
ok() { echo "ok: $*"; }

# ------------------------------------------------------- network namespaces
# Every namespace and link the tests make or enter goes through these.

in_namespace() {  # NAME COMMAND...
  local name=$1
  shift
  ip netns exec "$name" "$@"
}
# For a command started in the background, `spawn_in_namespace NAME COMMAND... &`:
# the shell that runs it becomes the command, so $! is the command's id.
spawn_in_namespace() {  # NAME COMMAND...
  local name=$1
  shift
  exec ip netns exec "$name" "$@"
}
make_namespace() {  # NAME: a namespace with its loopback up, and nothing else
  ip netns add "$1" || return 1
  ip -n "$1" link set lo up
}
remove_namespace() {  # NAME
  [ -e "/run/netns/$1" ] && ip netns delete "$1"
  return 0
}
# A veth pair between two namespaces, an address on each end, and the route
# for sACN's multicast groups over it.
join_namespaces() {  # NAME_A ADDRESS_A/PREFIX NAME_B ADDRESS_B/PREFIX
  ip -n "$1" link add veth0 type veth peer name veth0 netns "$3" || return 1
  local name address
  for name_address in "$1 $2" "$3 $4"; do
    read -r name address <<<"$name_address"
    ip -n "$name" addr add "$address" dev veth0 || return 1
    ip -n "$name" link set veth0 up || return 1
    multicast_route "$name" on || return 1
  done
}
multicast_route() {  # NAME on|off: the route for sACN's groups over the veth pair
  if [ "$2" = on ]; then
    ip -n "$1" route replace 239.255.0.0/16 dev veth0
  else
    ip -n "$1" route del 239.255.0.0/16 dev veth0
  fi
}
namespace_links() {  # NAME: its links, "lo veth0 "
  ip -n "$1" -o link show | awk -F': ' '{sub(/@.*/, "", $2); print $2}' | tr '\n' ' '
}

# ------------------------------------------------------- processes we start

started=()
stop() {  # PID: asked to end, then killed
  local pid=$1
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
stop_started() {
  for pid in "${started[@]}"; do stop "$pid"; done
  started=()
}

needs_ola() {  # TOOL...: the tools and the user olad runs as
  for tool in olad ola_dev_info ola_patch ola_set_dmx ola_recorder ola_plugin_info ola_plugin_state setpriv "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing: tools/setup.sh installs Debian's ola"
  done
  # olad refuses to run as root; Debian's package made its user.
  id -u olad >/dev/null 2>&1 || fail "there is no user olad: tools/setup.sh installs Debian's ola, which makes it"
}

# ------------------------------------------------------------------- olad

# Every plug-in but PLUGIN off, by name: olad writes what it is not told.
olad_config() {  # FOLDER PLUGIN
  mkdir -p "$1"
  for plugin in artnet dummy e131 espnet ftdidmx gpio karate kinet milinst opendmx openpixelcontrol osc pathport \
                renard sandnet shownet spi stageprofi uartdmx usbdmx usbserial; do
    [ "$plugin" = "$2" ] || echo "enabled = false" >"$1/ola-$plugin.conf"
  done
}

# olad as its user in NAMESPACE with its config in FOLDER, until it shows
# one device whose line matches DEVICE and runs PLUGIN alone; sets $olad
# (its id) and $device (the device's number).
start_olad() {  # NAMESPACE FOLDER LOG DEVICE PLUGIN
  chown -R olad: "$2"
  setpriv --reuid=olad --regid=olad --init-groups test -w "$2" ||
    fail "olad cannot write to $2: every folder above it must be open to others"
  spawn_in_namespace "$1" setpriv --reuid=olad --regid=olad --init-groups \
    olad --config-dir "$2" --no-http --log-level 3 >"$3" 2>&1 &
  olad=$!
  started+=("$olad")
  local devices=
  for _ in $(seq 100); do
    kill -0 "$olad" 2>/dev/null || fail "olad ended: $(tail -n 5 "$3")"
    devices=$(in_namespace "$1" ola_dev_info 2>/dev/null) && grep -qF -- "$4" <<<"$devices" && break
    sleep 0.1
  done
  grep -qF -- "$4" <<<"$devices" || fail "olad shows no device \"$4\": $devices"
  [ "$(cat "/proc/$olad/comm")" = olad ] || fail "process $olad is not olad"
  [ "$(grep -c '^Device' <<<"$devices")" = 1 ] || fail "olad has more devices than one: $devices"
  device=$(grep -F -- "$4" <<<"$devices" | sed -n 's/^Device \([0-9]*\): .*/\1/p')
  local active= id state
  for id in $(in_namespace "$1" ola_plugin_info | awk '$1 ~ /^[0-9]+$/ {print $1}'); do
    state=$(in_namespace "$1" ola_plugin_state -p "$id")
    grep -q '^Active: True' <<<"$state" && active+="$(head -n 1 <<<"$state") "
  done
  [ "$active" = "$5 " ] || fail "olad runs other plug-ins than $5: $active"
}

# ------------------------------------------------------------------- host

host_pid=
run_host() {  # LOG ARGUMENT...: the host in the background, its id in $host_pid
  local log=$1
  shift
  "$source_dir/tools/wine-run.sh" "$session" "$bin/brisolt-host.exe" "$@" >"$log" 2>&1 &
  host_pid=$!
  started+=("$host_pid")
}
log_of() { tr -d '\r' <"$1"; }
wait_for() {  # LOG TEXT SECONDS: until the host's log holds TEXT
  for _ in $(seq $(($3 * 10))); do
    log_of "$1" | grep -qF -- "$2" && return 0
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  log_of "$1" | grep -qF -- "$2"
}
finish_host() {  # LOG: the host of $host_pid ends by itself, with status 0
  for _ in $(seq 300); do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$host_pid" 2>/dev/null && fail "the host did not end by itself: $(log_of "$1")"
  wait "$host_pid"
  local status=$?
  [ "$status" = 0 ] || fail "the host ended with status $status: $(log_of "$1")"
}

# The light as OLA recorded it: channels 1..4 of each frame that differs
# from the one before, from the first lit one on.
recorded_light() {  # FILE OLA_UNIVERSE
  awk -v universe="$2" 'NF == 2 && $1 == universe {
      n = split($2, level, ",")
      frame = ""
      for (c = 1; c <= 4; c++) frame = frame (c > 1 ? "," : "") (c <= n ? level[c] + 0 : 0)
      if (frame == last) next
      last = frame
      if (!lit && frame == "0,0,0,0") next
      lit = 1
      print frame
    }' "$1"
}
# The demo's diagonal from the first step Start sends, step 2: at step s
# channel (s - 1) mod 4 + 1 is full, the others off.
check_light() {  # FILE OLA_UNIVERSE WHAT
  local frames step=2 frame expected
  mapfile -t frames < <(recorded_light "$1" "$2")
  [ "${#frames[@]}" -ge 3 ] || fail "$3: OLA recorded ${#frames[@]} steps of the light: ${frames[*]}"
  for frame in "${frames[@]}"; do
    case $(((step - 1) % 4)) in
    0) expected=255,0,0,0 ;;
    1) expected=0,255,0,0 ;;
    2) expected=0,0,255,0 ;;
    3) expected=0,0,0,255 ;;
    esac
    [ "$frame" = "$expected" ] || fail "$3: step $step reached OLA as $frame, not $expected (all: ${frames[*]})"
    step=$((step + 1))
  done
  ok "$3: steps 2..$((step - 1)) of the light arrived in OLA universe $2"
}

# The plug-in's rows in its screenshot after levels 255, 60, 0, 200, at
# the first, a middle and the last step: 255 full, 60 half (only the lower
# half lit), 0 off, 200 full, each in its row's bright colour.
check_rows() {  # SCREENSHOT WHAT
  local points=() expected=() colours step
  for step in 1 30 60; do
    points+=("$step,1,40" "$step,1,160" "$step,2,40" "$step,2,160" "$step,3,100" "$step,4,100")
    expected+=(0000FF 0000FF 000000 FFFF00 000000 00FF00)
  done
  mapfile -t colours < <("$source_dir/tools/wine-run.sh" "$session" "$bin/grid_probe.exe" "$1" "${points[@]}" |
    tr -d '\r')
  [ "${colours[*]}" = "${expected[*]}" ] ||
    fail "$2: the plug-in's rows (step,row,dy: colour) are ${colours[*]} at ${points[*]}, not ${expected[*]}"
  ok "$2: the plug-in's rows show the levels OLA set"
}
