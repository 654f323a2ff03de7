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
. "$source_dir/tests/olad_helpers.sh"
bin=$(cd "$2" && pwd)
ns=$brisolt_holder

# ------------------------------------------------------------ what it needs

[ "$(cat "$session/namespace" 2>/dev/null)" = root ] || [ "$(cat "$session/namespace" 2>/dev/null)" = user ] ||
  fail "the lane has no network namespace; tools/wine-session.sh start SESSION --loopback-only makes it"
links=$(namespace_links "$ns")
[ "$links" = "lo " ] || fail "the lane's network namespace has more than loopback: $links"
needs_ola ola_artnet

# ------------------------------------------------------- processes we start

added_address=0
undo_more() {
  [ "$added_address" = 1 ] && as_admin_in "$ns" ip addr del 127.0.0.2/8 dev lo 2>/dev/null
  return 0
}

# ------------------------------------------------------------------- olad

olad_folder
olad_config "$work/config" artnet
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
as_admin_in "$ns" ip addr replace 127.0.0.2/8 dev lo || fail "cannot add 127.0.0.2 to the namespace's loopback"
added_address=1

start_olad "$ns" "$work/config" "$work/olad.log" "ArtNet [127.0.0.2]" ArtNet
ok "olad $olad runs with only its Art-Net plug-in, device $device on 127.0.0.2"

# ------------------------------------------------------------------- host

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

# The demo light into the OLA universe patched to the host's universe,
# and OLA's discovery of the host through the OUT port patched to it then.
light_run() {  # WHAT HOST_UNIVERSE OLA_IN_UNIVERSE OLA_OUT_UNIVERSE
  local what=$1 log="$work/$1.log" record="$work/$1.show"
  in_ns ola_patch -d "$device" -p 0 -i -u "$3" || fail "$what: cannot patch OLA's input port"
  spawn_in_namespace "$ns" ola_recorder --record "$record" --universes "$3" --duration 20 >"$work/$what.recorder.log" 2>&1 &
  local recorder=$!
  started+=("$recorder")
  run_host "$log" --demo --start-address 1 --seconds 6 --universe "$2" --artnet-out 127.0.0.2 --artnet-in 6454
  wait_for "$log" "Art-Net in: listening on 127.0.0.1:6454" 60 "$host_pid" || fail "$what: the host does not listen: $(log_of "$log")"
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
wait_for "$log" "Art-Net in: listening on 127.0.0.1:6454" 60 "$host_pid" || fail "$what: the host does not listen: $(log_of "$log")"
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

wait_for "$log" "message 15: channel 4 = 200" 6 "$host_pid" || fail "$what: OLA's levels did not reach the plug-in: $(log_of "$log")"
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

check_rows "$screenshot" "$what"
