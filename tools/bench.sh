#!/usr/bin/env bash
# Builds Brisolt and runs its benchmarks under Wine, printing one table.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset wine >/dev/null
cmake --build --preset wine >/dev/null
session=build/wine/bench
tools/wine-session.sh start "$session" >/dev/null
trap 'tools/wine-session.sh stop "$session"' EXIT
status=0
for bench in build/wine/bin/*_bench.exe; do
  tools/wine-run.sh "$session" "$bench" || status=1
done
exit $status
