#!/usr/bin/env bash
# Drives com_unregister_race.exe (see the comment at the top of
# com_unregister_race.cpp): PAIRS server/client pairs at once, each ROUNDS
# times, each pair in a Wine session of its own (tools/wine-session.sh,
# loopback only, prefix laid over TEMPLATE). A pair whose client prints
# nothing new for 20 s counts as hung; then every thread of the session is
# backtraced with winedbg into OUT/hang-P-R.bt before the session is ended.
#   com_unregister_race.sh OUT EXE PAIRS ROUNDS COUNT TEMPLATE [--load N] [--holder]
# --load N keeps N busy loops running meanwhile; --holder runs the server
# whose only MTA holder is a thread that leaves when the first object ends.
# Prints one line per round and a summary; everything it starts it ends by
# pid or by session folder.
set -u
[ $# -ge 6 ] || { sed -n 2,12p "$0" >&2; exit 2; }
out=$1 exe=$2 pairs=$3 rounds=$4 count=$5 template=$6
shift 6
load=0 mode=""
while [ $# -gt 0 ]; do
  case $1 in
  --load) load=$2; shift ;;
  --holder) mode=holder ;;
  *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
tools=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

busy=()
stop_load() {
  local p
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
  busy=()
}
trap stop_load EXIT
for _ in $(seq 1 "$load"); do
  (while :; do :; done) &
  busy+=($!)
done

# One round of pair P: a fresh session, a server, a client; "ok", "hung"
# or "failed" into OUT/result-P-R.
round() {
  local p=$1 r=$2 s=/tmp/rpcrace-p$1 log last size idle=0 result
  local win="Z:\\tmp\\rpcrace-p$p\\objref.bin"
  "$tools/wine-session.sh" start "$s" --loopback-only --prefix-from "$template" >"$out/session-$p-$r.log" 2>&1 ||
    { echo failed >"$out/result-$p-$r"; return; }
  rm -f "$s/objref.bin"
  "$tools/wine-run.sh" "$s" "$exe" server "$win" $mode >"$out/server-$p-$r.log" 2>&1 </dev/null &
  local server=$!
  log=$out/client-$p-$r.log
  "$tools/wine-run.sh" "$s" "$exe" client "$win" "$count" >"$log" 2>&1 </dev/null &
  local client=$! last=-1
  result=""
  while [ -z "$result" ]; do
    sleep 1
    if ! kill -0 "$client" 2>/dev/null; then
      if grep -q '^done' "$log"; then result=ok; else result=failed; fi
      # In holder mode the client is expected to fail once the MTA is gone;
      # what counts there is whether it ends at all.
      [ "$mode" = holder ] && result=ok
      break
    fi
    size=$(stat -c %s "$log")
    if [ "$size" = "$last" ]; then idle=$((idle + 1)); else idle=0 last=$size; fi
    [ "$idle" -ge 20 ] && result=hung
  done
  if [ "$result" = hung ]; then
    printf 'bt all\nquit\n' | timeout 60 "$tools/wine-run.sh" "$s" winedbg >"$out/hang-$p-$r.bt" 2>&1
  fi
  echo "$result $(tail -n 1 "$log")" >"$out/result-$p-$r"
  "$tools/wine-session.sh" stop "$s" >/dev/null 2>&1
  wait "$server" "$client" 2>/dev/null
  rm -rf "$s"
}

pair() {
  local p=$1 r
  for r in $(seq 1 "$rounds"); do
    round "$p" "$r"
    echo "pair $p round $r: $(cat "$out/result-$p-$r")"
  done
}

pids=()
for p in $(seq 1 "$pairs"); do
  pair "$p" &
  pids+=($!)
  sleep 1
done
wait "${pids[@]}"
stop_load
total=$(ls "$out"/result-* | wc -l)
echo "summary: $(cat "$out"/result-* | awk '{print $1}' | sort | uniq -c | tr '\n' ' ')of $total rounds (pairs $pairs, count $count, load $load${mode:+, $mode})"
