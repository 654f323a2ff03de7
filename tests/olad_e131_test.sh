#!/usr/bin/env bash
# The stand-in host against a real sACN (E1.31) peer, OLA's olad with only
# its E1.31 plug-in. That plug-in picks no loopback interface and does not
# hear its own multicast, so the test makes two network namespaces of its
# own, joined by a veth pair with addresses of the documentation range
# that exist only inside them (olad on 192.0.2.1, the host on 192.0.2.2)
# and a route for sACN's groups, 239.255.0.0/16, over it. The namespaces
# are made from the test lane's root (no real root needed where user
# namespaces are allowed). In Wine the wineserver makes the sockets, so the
# host runs in a Wine session of its own, laid over the lanes' prefix and
# started inside the host's namespace.
#   wine-lane.sh with LANES olad_e131_test.sh SOURCE_DIR BIN_DIR WORK_FOLDER
# (the lane's session folder comes in BRISOLT_SESSION, the prefix to lay
# the host's over in BRISOLT_TEMPLATE, the folder for the host's session,
# which the lanes' stop ends if this test cannot, in BRISOLT_SESSIONS).
# The logs are in WORK_FOLDER; olad's files in a folder of mktemp's, open
# to olad.
set -u
. "$(dirname "$0")/lane_test.sh" "$1"
. "$source_dir/tests/olad_helpers.sh"
bin=$(cd "$2" && pwd)
logs=$(mkdir -p "$3" && cd "$3" && pwd)/logs
template=${BRISOLT_TEMPLATE:?"run through tools/wine-lane.sh with, which sets BRISOLT_TEMPLATE"}
host_session=${BRISOLT_SESSIONS:?"run through tools/wine-lane.sh with, which sets BRISOLT_SESSIONS"}/olad_e131
olad_address=192.0.2.1
host_address=192.0.2.2
in_olad() { in_namespace "$ns_olad" "$@"; }

# ------------------------------------------------------------ what it needs

needs_ola

# ------------------------------------------- what it makes, and removes again

session_started=0
undo_more() {
  [ "$session_started" = 1 ] && "$source_dir/tools/wine-session.sh" stop "$host_session" >/dev/null 2>&1
  return 0
}

make_namespace ns_olad || fail "cannot make a network namespace for olad"
make_namespace ns_host --mount || fail "cannot make network and mount namespaces for the host"
join_namespaces "$ns_olad" "$olad_address/24" "$ns_host" "$host_address/24" ||
  fail "cannot join the namespaces of olad and the host by a veth pair"
for ns in "$ns_olad" "$ns_host"; do
  links=$(namespace_links "$ns")
  [ "$links" = "lo veth0 " ] || fail "the namespace of process $ns has other links than loopback and the veth pair: $links"
done

rm -rf "$logs"
mkdir -p "$logs"
session_started=1
"$source_dir/tools/wine-session.sh" start "$host_session" --in-netns "$ns_host" --prefix-from "$template" \
  >"$logs/session.log" 2>&1 || fail "the host's Wine session did not start: $(cat "$logs/session.log")"

# ------------------------------------------------------------------- olad

olad_folder
olad_config "$work/config" e131
cat >"$work/config/ola-e131.conf" <<EOF
enabled = true
ip = $olad_address
cid = 5f4b0d2e-0a34-4f6e-9d2b-0c1d2e3f4a5b
input_ports = 4
output_ports = 4
ignore_preview = true
prepend_hostname = false
draft_discovery = false
revision = 0.46
dscp = 0
EOF
start_olad "$ns_olad" "$work/config" "$logs/olad.log" "E1.31 (DMX over ACN) [$olad_address]" "E1.31 (sACN)"
ok "olad $olad runs with only its E1.31 plug-in, device $device on $olad_address"

# ------------------------------------------------------------ host to OLA

# The demo's light into the OLA universe whose input port takes the
# host's sACN universe.
light_run() {  # WHAT OLA_PORT UNIVERSE HOST_ARGUMENT...
  local what=$1 port=$2 universe=$3 log="$logs/$1.log" record="$logs/$1.show"
  shift 3
  in_olad ola_patch -d "$device" -p "$port" -i -u "$universe" || fail "$what: cannot patch OLA's input port $port"
  spawn_in_namespace "$ns_olad" ola_recorder --record "$record" --universes "$universe" --duration 30 \
    >"$logs/$what.recorder.log" 2>&1 &
  local recorder=$!
  started+=("$recorder")
  run_host "$log" --demo --start-address 1 --seconds 6 --sacn-out "$universe" "$@"
  finish_host "$log"
  stop "$recorder"
  check_light "$record" "$universe" "$what"
}

light_run multicast 0 1
log_of "$logs/multicast.log" | grep -q "^sACN out: universe 1 (239.255.0.1) to 239.255.0.1:5568, priority 100, CID " ||
  fail "multicast: not sent to the universe's group: $(log_of "$logs/multicast.log")"
# Without a route for multicast on the host's side, only unicast can
# arrive; the universe discovery to its group fails, and is said once.
multicast_route "$ns_host" off || fail "unicast: cannot remove the route for multicast"
light_run unicast 1 2 --sacn-to "$olad_address"
multicast_route "$ns_host" on || fail "unicast: cannot put back the route for multicast"
log_of "$logs/unicast.log" | grep -q "^sACN out: universe 2 (239.255.0.2) to $olad_address:5568, priority 100, CID " ||
  fail "unicast: not sent to $olad_address: $(log_of "$logs/unicast.log")"
[ "$(log_of "$logs/unicast.log" | grep -c '^brisolt-host: sACN output failed: 0x80072743 cannot send to 239.255.250.214:5568: ')" = 1 ] ||
  fail "unicast: the discovery's failure to the group not said once: $(log_of "$logs/unicast.log")"

# ------------------------------------------------- two hosts, two priorities

# One at 150 on channels 1..4 and one at 100 on channels 5..8, on one
# universe. While both send, OLA takes the first's levels alone (zeros on
# 5..8). When it ends (its Stream_Terminated packets), OLA takes the
# second's. A frame of another universe, set the moment the first host
# has ended, marks the time in OLA's own recording.
what=priorities
record="$logs/$what.show"
in_olad ola_patch -d "$device" -p 2 -i -u 3 || fail "$what: cannot patch OLA's input port 2"
spawn_in_namespace "$ns_olad" ola_recorder --record "$record" --universes 3,9 --duration 40 \
  >"$logs/$what.recorder.log" 2>&1 &
recorder=$!
started+=("$recorder")
run_host "$logs/low.log" --demo --start-address 5 --seconds 14 --sacn-out 3 --sacn-priority 100
low=$host_pid
wait_for "$logs/low.log" "running for 14 seconds" 60 "$host_pid" || fail "$what: the host at 100 did not start: $(log_of "$logs/low.log")"
run_host "$logs/high.log" --demo --start-address 1 --seconds 5 --sacn-out 3 --sacn-priority 150
finish_host "$logs/high.log"
in_olad ola_set_dmx -u 9 -d 1 || fail "$what: cannot mark the time in universe 9"
host_pid=$low
finish_host "$logs/low.log"
stop "$recorder"
# Each host running at once has a CID of its own.
log_of "$logs/low.log" | grep -q "^sACN out: .*, priority 100, CID .* (source 1 on this computer)$" ||
  fail "$what: $(log_of "$logs/low.log")"
log_of "$logs/high.log" | grep -q "^sACN out: .*, priority 150, CID .* (source 2 on this computer)$" ||
  fail "$what: $(log_of "$logs/high.log")"
# From OLA's recording: each frame of universe 3 (channels 1..4 | 5..8)
# with its time in ms, and the time of the mark.
verdict=$(awk '
  NF == 2 {
    n = split($2, level, ",")
    if ($1 == 9) { mark = now; next }
    high = low = 0
    for (c = 1; c <= 8; c++) if (c <= n && level[c] > 0) { if (c <= 4) high = 1; else low = 1 }
    if (mark == "" && high) seen_high = 1
    if (mark == "" && seen_high && low) { print "mixed at " now ": " $2; exit }
    if (mark != "" && low && !high && taken == "") taken = now - mark
    next
  }
  NF == 1 && $1 ~ /^[0-9]+$/ { now += $1 }
  END {
    if (!seen_high) print "never the light at 150"
    else if (mark == "") print "no mark"
    else if (taken == "") print "never the light at 100 after the mark"
    else print "taken after " taken
  }' "$record")
case $verdict in
"taken after "*) ;;
*) fail "$what: $verdict (the recording: $(tr '\n' ' ' <"$record" | cut -c1-2000))" ;;
esac
taken=${verdict#taken after }
[ "$taken" -le 2500 ] || fail "$what: OLA took the levels at 100 only $taken ms after the host at 150 ended"
ok "$what: OLA took the host at 150 alone, and the one at 100 ${taken} ms after the first ended"

# ------------------------------------------------------------ OLA to host

what=receive
log="$logs/$what.log"
screenshot="$logs/$what.png"
in_olad ola_patch -d "$device" -p 0 -u 20 || fail "$what: cannot patch OLA's output port 0"
run_host "$log" --receive --start-address 1 --seconds 6 --sacn-in 20 --screenshot "$screenshot"
wait_for "$log" "sACN in: listening on 0.0.0.0:5568, universe 20 (239.255.0.20)" 60 "$host_pid" ||
  fail "$what: the host does not listen: $(log_of "$log")"
wait_for "$log" "running for 6 seconds" 30 "$host_pid" || fail "$what: the host does not run: $(log_of "$log")"
in_olad ola_set_dmx -u 20 -d 255,60,0,200 || fail "$what: ola_set_dmx failed"
wait_for "$log" "message 15: channel 4 = 200" 6 "$host_pid" || fail "$what: OLA's levels did not reach the plug-in: $(log_of "$log")"
finish_host "$log"
[ "$(log_of "$log" | grep '^message 15: ')" = "message 15: channel 1 = 255
message 15: channel 2 = 60
message 15: channel 3 = 0
message 15: channel 4 = 200" ] || fail "$what: not the four levels OLA set: $(log_of "$log")"
ok "$what: levels set with ola_set_dmx reached the plug-in as message 15"
# OLA sends only the slots that were set.
log_of "$log" | grep -q '^sACN in: source "OLA Server" (CID 5f4b0d2e-0a34-4f6e-9d2b-0c1d2e3f4a5b) at priority 100, 4 slots$' ||
  fail "$what: OLA's short packet was not taken as such: $(log_of "$log")"
log_of "$log" | grep -qx "dropped 0 invalid sACN packets" || fail "$what: OLA's packets counted as invalid: $(log_of "$log")"
ok "$what: OLA's short packets (4 slots) taken"
check_rows "$screenshot" "$what"
