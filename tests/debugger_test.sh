#!/usr/bin/env bash
# The debugger recipe of docs/debugging.md, followed as a user would: the
# stand-in host from the release package runs the demo; winedbg --gdb
# --no-start attaches to it by its Windows process id and prints the port
# of its gdb server; gdb connects there, maps the source folder to a copy
# (as for sources kept elsewhere than where they were built), stops in the
# plug-in's step and shows a backtrace with the source lines that only the
# debug file beside the packaged DLL holds. The host runs on after gdb
# lets go, and is stopped by its id at the end.
#   wine-lane.sh with LANES debugger_test.sh SOURCE_DIR PACKAGE_FOLDER
set -u
. "$(dirname "$0")/lane_test.sh" "$1"
package=$(cd "$2" && pwd)

for tool in gdb script; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
[ -f "$package/Brisolt.dll.debug" ] || fail "no Brisolt.dll.debug beside $package/Brisolt.dll"

work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-debugger.XXXXXX") || fail "cannot make a scratch folder"

# The host, running the light for longer than the test needs.
host_log=$work/host.log
"$source_dir/tools/wine-run.sh" "$session" "$package/brisolt-host.exe" --demo --start-address 1 --seconds 90 \
  >"$host_log" 2>&1 &
host=$!
started+=("$host")
wait_for "$host_log" "demo: diagonal pattern clicked, Start pressed" 30 "$host" ||
  fail "the host did not start the light: $(log_of "$host_log")"

# Its Windows process id, as winedbg lists it (in hex).
processes=$("${brisolt_enter[@]}" winedbg --command "info process" 2>/dev/null | tr -d '\r')
wpid=$(awk -v name="'brisolt-host.exe'" '$NF == name {print $1}' <<<"$processes")
[ "$(wc -w <<<"$wpid")" = 1 ] || fail "winedbg lists no one brisolt-host.exe: $processes"

# winedbg prints the port on its terminal (into a file it would keep it
# buffered until it ends), so it gets one.
winedbg_log=$work/winedbg.log
script -qfc "$(printf '%q ' "${brisolt_enter[@]}" winedbg --gdb --no-start "0x$wpid")" /dev/null \
  </dev/null >"$winedbg_log" 2>&1 &
winedbg=$!
started+=("$winedbg")
port=
for _ in $(seq 200); do
  port=$(log_of "$winedbg_log" | sed -n 's/.*target remote localhost:\([0-9][0-9]*\).*/\1/p' | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$winedbg" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || fail "winedbg printed no port: $(log_of "$winedbg_log")"
ok "winedbg attached to brisolt-host.exe (0x$wpid), its gdb server on port $port"

# The sources where gdb is told they are now.
mkdir -p "$work/sources"
cp -r "$source_dir/engine" "$work/sources/"
gdb_log=$work/gdb.log
timeout 30 "${brisolt_enter[@]}" gdb -batch -nx \
  -ex "set substitute-path $source_dir $work/sources" \
  -ex "target remote localhost:$port" \
  -ex "break KavrelBrisolt::sendStep" \
  -ex "continue" \
  -ex "backtrace 3" \
  -ex "info source" \
  -ex "detach" >"$gdb_log" 2>&1 || fail "gdb failed (or never stopped in the step): $(cat "$gdb_log")"
grep -E "^#0 +KavrelBrisolt::sendStep \(step=[0-9]+\) at [^ ]*/engine/send_step\.cpp:[0-9]+$" "$gdb_log" ||
  fail "no source line for the step at the top of the backtrace: $(cat "$gdb_log")"
grep -E "^#1 .* at [^ ]*/mainwindow/[a-z_]+\.cpp:[0-9]+$" "$gdb_log" ||
  fail "no source line for the window's tick below it: $(cat "$gdb_log")"
grep -qxF "Located in $work/sources/engine/send_step.cpp" "$gdb_log" ||
  fail "gdb did not read the source where it was mapped: $(cat "$gdb_log")"
ok "gdb stopped in KavrelBrisolt::sendStep and showed its source lines, read from the mapped folder"

# Let go, the host goes on with the light: more lines than the rest of
# the step gdb stopped in can print (a step sets at most 4 channels), so
# later steps came too.
at_detach=$(log_of "$host_log" | grep -c '^DMX ')
for _ in $(seq 80); do
  [ "$(log_of "$host_log" | grep -c '^DMX ')" -gt $((at_detach + 4)) ] && break
  sleep 0.1
done
kill -0 "$host" 2>/dev/null || fail "the host ended under the debugger: $(log_of "$host_log")"
[ "$(log_of "$host_log" | grep -c '^DMX ')" -gt $((at_detach + 4)) ] || fail "the light stopped after gdb let go"
ok "after gdb let go the host runs on"
