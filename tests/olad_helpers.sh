# Sourced after lane_test.sh by the tests that run the stand-in host
# against OLA's olad: olad itself, the host, and how they read what OLA
# recorded and what the plug-in showed. The caller sets bin (the built
# programs); the host runs in the Wine session host_session, the lane's
# unless the test sets another.
host_session=$session

needs_ola() {  # TOOL...
  for tool in olad ola_dev_info ola_patch ola_set_dmx ola_recorder ola_plugin_info ola_plugin_state setpriv "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing: tools/setup.sh installs Debian's ola"
  done
  # olad refuses to run as root. Root runs it as the user Debian's package
  # made for it; anyone else runs it as themselves (never root there).
  if [ "$(id -u)" = 0 ]; then
    id -u olad >/dev/null 2>&1 || fail "there is no user olad: tools/setup.sh installs Debian's ola, which makes it"
    as_olad=(setpriv --reuid=olad --regid=olad --init-groups)
  else
    as_olad=()
  fi
}

# ------------------------------------------------------------------- olad

# olad's configuration and files in a folder of the test's own that olad
# can reach wherever the checkout is (a home folder is often closed to
# others); the test's `work`, removed at the end.
olad_folder() {
  work=$(mktemp -d /tmp/brisolt-olad.XXXXXX) || fail "cannot make a folder for olad"
  chmod 755 "$work"
}

# Every plug-in but PLUGIN off, by name: olad writes what it is not told.
olad_config() {  # FOLDER PLUGIN
  mkdir -p "$1"
  for plugin in artnet dummy e131 espnet ftdidmx gpio karate kinet milinst opendmx openpixelcontrol osc pathport \
                renard sandnet shownet spi stageprofi uartdmx usbdmx usbserial; do
    [ "$plugin" = "$2" ] || echo "enabled = false" >"$1/ola-$plugin.conf"
  done
}

# olad in the network namespace of HOLDER with its config in FOLDER, until
# it shows one device whose line matches DEVICE and runs PLUGIN alone;
# sets $olad (its id) and $device (the device's number).
start_olad() {  # HOLDER FOLDER LOG DEVICE PLUGIN
  [ "$(id -u)" = 0 ] && chown -R olad: "$2"
  in_namespace "$1" "${as_olad[@]}" test -w "$2" || fail "olad cannot write to $2"
  [ "$(in_namespace "$1" "${as_olad[@]}" id -u)" != 0 ] || fail "olad would run as root"
  [ -z "$(in_namespace "$1" ss -Htln 'sport = :9010')" ] || fail "port 9010, where olad takes its clients, is taken"
  # Without DNS-SD: with no Avahi daemon in the namespace, olad's client for
  # it retries at once, again and again, and its log grows by hundreds of
  # megabytes a minute.
  spawn_in_namespace "$1" "${as_olad[@]}" olad --config-dir "$2" --no-http --no-register-with-dns-sd --log-level 3 \
    >"$3" 2>&1 &
  olad=$!
  started+=("$olad")
  # No OLA client may run before olad listens: one that finds no olad
  # starts one of its own, with the user's default configuration.
  for _ in $(seq 100); do
    brisolt_alive "$olad" || fail "olad ended: $(tail -n 5 "$3")"
    [ -n "$(in_namespace "$1" ss -Htln 'sport = :9010')" ] && break
    sleep 0.1
  done
  [ -n "$(in_namespace "$1" ss -Htln 'sport = :9010')" ] || fail "olad does not take clients on port 9010: $(tail -n 5 "$3")"
  local devices=
  for _ in $(seq 100); do
    brisolt_alive "$olad" || fail "olad ended: $(tail -n 5 "$3")"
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
  "$source_dir/tools/wine-run.sh" "$host_session" "$bin/brisolt-host.exe" "$@" >"$log" 2>&1 &
  host_pid=$!
  started+=("$host_pid")
}
finish_host() {  # LOG: the host of $host_pid ends by itself, with status 0
  for _ in $(seq 300); do
    brisolt_alive "$host_pid" || break
    sleep 0.1
  done
  brisolt_alive "$host_pid" && fail "the host did not end by itself: $(log_of "$1")"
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
  mapfile -t colours < <("$source_dir/tools/wine-run.sh" "$host_session" "$bin/grid_probe.exe" "$1" "${points[@]}" |
    tr -d '\r')
  [ "${colours[*]}" = "${expected[*]}" ] ||
    fail "$2: the plug-in's rows (step,row,dy: colour) are ${colours[*]} at ${points[*]}, not ${expected[*]}"
  ok "$2: the plug-in's rows show the levels OLA set"
}
