#!/usr/bin/env bash
# The stand-in host against a real Art-Net controller, OLA's olad, with no
# other node between them: olad runs with only its Art-Net plug-in, in the
# test lane's network namespace (nothing but loopback).
#   wine-lane.sh with LANES olad_artnet_test.sh SOURCE_DIR BIN_DIR
# (the lane's session folder comes in BRISOLT_SESSION). OLA's Art-Net sits
# on 127.0.0.2, an address of its own added to lo here (it takes no node at
# its own address), and the host on 127.0.0.1, as the README tells users to
# run them on one computer.
set -u
. "$(dirname "$0")/lane_test.sh" "$1"
bin=$(cd "$2" && pwd)

# ------------------------------------------------------------ what it needs

[ "$(cat "$session/namespace" 2>/dev/null)" = root ] || [ "$(cat "$session/namespace" 2>/dev/null)" = user ] ||
  fail "the lane has no network namespace; tools/wine-session.sh start SESSION --loopback-only makes it"
links=$(in_ns ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ')
[ "$links" = "lo " ] || fail "the lane's network namespace has more than loopback: $links"
for tool in olad ola_dev_info ola_patch ola_artnet ola_set_dmx ola_recorder ola_plugin_info ola_plugin_state setpriv; do
  command -v "$tool" >/dev/null || fail "$tool is missing: tools/setup.sh installs Debian's ola"
done
# olad refuses to run as root. Root runs it as the user Debian's package
# made for it; anyone else's lane runs it as themselves (never root there).
if [ "$(id -u)" = 0 ]; then
  id -u olad >/dev/null 2>&1 || fail "there is no user olad: tools/setup.sh installs Debian's ola, which makes it"
  as_olad=(setpriv --reuid=olad --regid=olad --init-groups)
else
  as_olad=()
  [ "$(in_ns id -u)" != 0 ] || fail "the lane would run olad as root"
fi
[ -z "$(in_ns ss -Htln 'sport = :9010')" ] || fail "port 9010, where olad takes its clients, is taken in the lane"

# ------------------------------------------------------- processes we start

added_address=0
undo_more() {
  [ "$added_address" = 1 ] && "${brisolt_enter_admin[@]}" ip addr del 127.0.0.2/8 dev lo 2>/dev/null
  return 0
}

# ------------------------------------------------------------------- olad

# olad's configuration and files in a folder of the test's own that olad
# can reach wherever the checkout is (a home folder is often closed to
# others), removed at the end.
work=$(mktemp -d /tmp/brisolt-olad.XXXXXX) || fail "cannot make a folder for olad"
chmod 755 "$work"
mkdir -p "$work/config"
# Every plug-in but Art-Net off, by name: olad writes what it is not told.
for plugin in dummy e131 espnet ftdidmx gpio karate kinet milinst opendmx openpixelcontrol osc pathport renard \
              sandnet shownet spi stageprofi uartdmx usbdmx usbserial; do
  echo "enabled = false" >"$work/config/ola-$plugin.conf"
done
cat >"$work/config/ola-artnet.conf" <<'EOF'
enabled = true
ip = 127.0.0.2
use_loopback = true
always_broadcast = false
use_limited_broadcast = false
net = 0
subnet = 0
output_ports = 4
short_name = OLA under test
long_name = OLA under test
EOF
[ "$(id -u)" = 0 ] && chown -R olad: "$work/config"
in_ns "${as_olad[@]}" test -w "$work/config" || fail "olad cannot write to $work/config"

"${brisolt_enter_admin[@]}" ip addr replace 127.0.0.2/8 dev lo || fail "cannot add 127.0.0.2 to the namespace's loopback"
added_address=1

# Started straight, not through a function: $! is then olad itself (the
# commands in front of it each become the next without a new process).
"${brisolt_enter[@]}" "${as_olad[@]}" \
  olad --config-dir "$work/config" --no-http --log-level 3 >"$work/olad.log" 2>&1 &
olad=$!
started+=("$olad")
# No OLA client may run before olad listens: one that finds no olad starts
# one of its own, with the user's default configuration.
for _ in $(seq 100); do
  kill -0 "$olad" 2>/dev/null || fail "olad ended: $(tail -n 5 "$work/olad.log")"
  [ -n "$(in_ns ss -Htln 'sport = :9010')" ] && break
  sleep 0.1
done
[ -n "$(in_ns ss -Htln 'sport = :9010')" ] || fail "olad does not take clients on port 9010: $(tail -n 5 "$work/olad.log")"
devices=
for _ in $(seq 100); do
  kill -0 "$olad" 2>/dev/null || fail "olad ended: $(tail -n 5 "$work/olad.log")"
  devices=$(in_ns ola_dev_info 2>/dev/null) && grep -q 'ArtNet \[127.0.0.2\]' <<<"$devices" && break
  sleep 0.1
done
grep -q 'ArtNet \[127.0.0.2\]' <<<"$devices" || fail "olad shows no Art-Net device on 127.0.0.2: $devices"
[ "$(cat "/proc/$olad/comm")" = olad ] || fail "process $olad is not olad"
device=$(sed -n 's/^Device \([0-9]*\): ArtNet.*/\1/p' <<<"$devices")
[ "$(grep -c '^Device' <<<"$devices")" = 1 ] || fail "olad has more devices than Art-Net's: $devices"
active=
for id in $(in_ns ola_plugin_info | awk '$1 ~ /^[0-9]+$/ {print $1}'); do
  state=$(in_ns ola_plugin_state -p "$id")
  grep -q '^Active: True' <<<"$state" && active+="$(head -n 1 <<<"$state") "
done
[ "$active" = "ArtNet " ] || fail "olad runs other plug-ins than Art-Net: $active"
ok "olad $olad runs with only its Art-Net plug-in, device $device on 127.0.0.2"

# ------------------------------------------------------------------- host

host_pid=
run_host() {  # LOG ARGUMENT...
  local log=$1
  shift
  "$source_dir/tools/wine-run.sh" "$session" "$bin/brisolt-host.exe" "$@" >"$log" 2>&1 &
  host_pid=$!
  started+=("$host_pid")
}
wait_for() {  # LOG TEXT SECONDS
  for _ in $(seq $(($3 * 10))); do
    log_of "$1" | grep -qF -- "$2" && return 0
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  log_of "$1" | grep -qF -- "$2"
}
finish_host() {  # LOG
  for _ in $(seq 300); do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$host_pid" 2>/dev/null && fail "the host did not end by itself: $(log_of "$1")"
  wait "$host_pid"
  local status=$?
  [ "$status" = 0 ] || fail "the host ended with status $status: $(log_of "$1")"
}
# OLA lists the host, and nothing else, as the node of an OLA universe.
discovered() {  # OLA_UNIVERSE
  local nodes=
  for _ in $(seq 150); do
    nodes=$(in_ns ola_artnet -d "$device" -u "$1" 2>&1)
    [ "$nodes" = 127.0.0.1 ] && return 0
    sleep 0.1
  done
  echo "OLA's nodes of universe $1: ${nodes:-none}" >&2
  return 1
}
answered_polls() {  # LOG
  log_of "$1" | sed -n 's/^Art-Net in: .* \([0-9]*\) polls answered.*/\1/p'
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

# The demo light into the OLA universe patched to the host's universe,
# and OLA's discovery of the host through the OUT port patched to it then.
light_run() {  # WHAT HOST_UNIVERSE OLA_IN_UNIVERSE OLA_OUT_UNIVERSE
  local what=$1 log="$work/$1.log" record="$work/$1.show"
  in_ns ola_patch -d "$device" -p 0 -i -u "$3" || fail "$what: cannot patch OLA's input port"
  "${brisolt_enter[@]}" ola_recorder --record "$record" --universes "$3" --duration 20 >"$work/$what.recorder.log" 2>&1 &
  local recorder=$!
  started+=("$recorder")
  run_host "$log" --demo --start-address 1 --seconds 6 --universe "$2" --artnet-out 127.0.0.2 --artnet-in 6454
  wait_for "$log" "Art-Net in: listening on 127.0.0.1:6454" 60 || fail "$what: the host does not listen: $(log_of "$log")"
  # A port patched to a new universe makes OLA poll at once.
  in_ns ola_patch -d "$device" -p 0 -u "$4" || fail "$what: cannot patch OLA's output port"
  discovered "$4" || fail "$what: OLA did not find the host by ArtPoll: $(log_of "$log")"
  ok "$what: OLA found the host by ArtPoll and lists it as the node of its universe $4"
  finish_host "$log"
  stop "$recorder"
  check_light "$record" "$3" "$what"
  log_of "$log" | grep -qx "Art-Net in: answering polls from 127.0.0.1" || fail "$what: no poll answered: $(log_of "$log")"
  [ "$(answered_polls "$log")" -ge 1 ] || fail "$what: no poll answered: $(log_of "$log")"
  log_of "$log" | grep -qx "dropped 0 invalid Art-Net packets" || fail "$what: polls counted as invalid: $(log_of "$log")"
}

light_run net0 1 1 17
in_ns ola_artnet -d "$device" --net 1 --subnet 2 >/dev/null || fail "cannot move OLA's Art-Net to net 1, sub-net 2"
# 291: net 1, sub-net 2, universe 3, which OLA's universes 3 and 19 are now.
light_run net1 291 3 19

# ------------------------------------------------------------- OLA to host

what=receive
log="$work/$what.log"
screenshot="$work/$what.png"
# 292: net 1, sub-net 2, universe 4, new to OLA (OLA's universe 20), so
# that OLA has to find the host for it.
run_host "$log" --receive --start-address 1 --seconds 6 --universe 292 --artnet-in 6454 --screenshot "$screenshot"
wait_for "$log" "Art-Net in: listening on 127.0.0.1:6454" 60 || fail "$what: the host does not listen: $(log_of "$log")"
in_ns ola_patch -d "$device" -p 0 -u 20 || fail "$what: cannot patch OLA's output port"
discovered 20 || fail "$what: OLA did not find the host by ArtPoll: $(log_of "$log")"
in_ns ola_set_dmx -u 20 -d 255,60,0,200 || fail "$what: ola_set_dmx failed"

# Malformed datagrams, each carrying levels 77 that must never arrive.
send() { in_ns bash -c "printf '$1' >/dev/udp/127.0.0.1/6454" || fail "$what: cannot send to the host"; }
send 'Art-Net'
send 'Art-Nyt\x00\x00\x50\x00\x0e\x01\x00\x24\x01\x00\x02\x4d\x4d'
send 'Art-Net\x00\x34\x12\x00\x0e\x01\x00\x24\x01\x00\x02\x4d\x4d'
send 'Art-Net\x00\x00\x50\x00\x0d\x01\x00\x24\x01\x00\x02\x4d\x4d'
send 'Art-Net\x00\x00\x50\x00\x0e\x01\x00\x24\x01\x00\x03\x4d\x4d\x4d'
send 'Art-Net\x00\x00\x50\x00\x0e\x01\x00\x23\x01\x00\x02\x4d\x4d'

wait_for "$log" "message 15: channel 4 = 200" 6 || fail "$what: OLA's levels did not reach the plug-in: $(log_of "$log")"
finish_host "$log"
for expected in "message 15: channel 1 = 255" "message 15: channel 2 = 60" "message 15: channel 3 = 0" \
                "message 15: channel 4 = 200"; do
  log_of "$log" | grep -qx "$expected" || fail "$what: no \"$expected\": $(log_of "$log")"
done
others=$(log_of "$log" | grep '^message 15: ' | grep -v -e ' channel [1-4] = ' -e ' = 0$')
[ -z "$others" ] || fail "$what: levels OLA did not set reached the plug-in: $others"
ok "$what: levels set with ola_set_dmx reached the plug-in as message 15"

expected="dropped 6 invalid Art-Net packets (1 short, 1 wrong id, 1 wrong opcode, 1 old version, 1 odd length, 1 wrong universe)"
log_of "$log" | grep -qxF "$expected" || fail "$what: not \"$expected\": $(log_of "$log")"
[ "$(answered_polls "$log")" -ge 1 ] || fail "$what: no poll answered: $(log_of "$log")"
ok "$what: malformed datagrams dropped and counted by reason, polls answered and not counted"

# The rows, at the first, a middle and the last step: 255 full, 60 half
# (only the lower half lit), 0 off, 200 full, each in its row's bright colour.
points=()
expected=()
for step in 1 30 60; do
  points+=("$step,1,40" "$step,1,160" "$step,2,40" "$step,2,160" "$step,3,100" "$step,4,100")
  expected+=(0000FF 0000FF 000000 FFFF00 000000 00FF00)
done
mapfile -t colours < <("$source_dir/tools/wine-run.sh" "$session" "$bin/grid_probe.exe" "$screenshot" "${points[@]}" |
  tr -d '\r')
[ "${colours[*]}" = "${expected[*]}" ] ||
  fail "$what: the plug-in's rows (step,row,dy: colour) are ${colours[*]} at ${points[*]}, not ${expected[*]}"
ok "$what: the plug-in's rows show the levels OLA set"
