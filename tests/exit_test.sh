#!/usr/bin/env bash
# A test program that ends while threads of it may still be starting: the
# probe (exit_probe.exe, our test programs' main and one case that starts
# 16 threads as its last step, as GoogleTest starts one when a case first
# records a trace), run 48 times, 4 at a time, on two processors that 4
# busy loops of this test keep full. There a new thread waits to be set up,
# which is when Wine, ending the process, would kill it with a segmentation
# fault after main has returned. Every run must end as its case did: status
# 0, GoogleTest's PASSED line, and no complaint of Wine's from a thread
# that found its process gone.
#   wine-lane.sh with LANES exit_test.sh SOURCE_DIR BIN_DIR
set -u
. "$(dirname "$0")/lane_test.sh" "$1"
probe=$(cd "$2" && pwd)/exit_probe.exe
[ -f "$probe" ] || fail "$probe is not built"
command -v taskset >/dev/null || fail "taskset is missing"

# The first two processors this test may use (the one, if it has one).
allowed=()
IFS=, read -ra ranges <<<"$(awk '$1 == "Cpus_allowed_list:" {print $2}' /proc/self/status)"
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do allowed+=("$cpu"); done
done
[ ${#allowed[@]} -ge 1 ] || fail "cannot read the processors this test may use from /proc/self/status"
cpus=${allowed[0]}${allowed[1]:+,${allowed[1]}}

for _ in 1 2 3 4; do
  taskset -c "$cpus" bash -c 'while :; do :; done' &
  started+=($!)
done

work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-exit.XXXXXX") || fail "cannot make a scratch folder"
runs=0 bad=()
for round in $(seq 12); do
  runs_of_round=()
  for slot in 1 2 3 4; do
    taskset -c "$cpus" "$source_dir/tools/wine-run.sh" "$session" "$probe" >"$work/$round.$slot.log" 2>&1 &
    runs_of_round+=($!)
  done
  for slot in 1 2 3 4; do
    status=0
    wait "${runs_of_round[$((slot - 1))]}" || status=$?
    runs=$((runs + 1))
    log=$work/$round.$slot.log
    if [ "$status" != 0 ] || ! grep -qF "[  PASSED  ] 1 test." "$log" || grep -qF "wine client error" "$log"; then
      bad+=("run $runs ended with status $status: $(tail -n 3 "$log" | tr -d '\r' | tr '\n' '|')")
    fi
  done
done
for line in "${bad[@]}"; do echo "$line" >&2; done
[ ${#bad[@]} = 0 ] || fail "${#bad[@]} of $runs runs of the probe on processors $cpus did not end as their case did"
ok "$runs runs of the probe on processors $cpus, 4 at a time beside 4 busy loops, each ended as its case did"
