#!/usr/bin/env bash
# Builds Brisolt, runs its benchmark under Wine on a display of its own and
# writes the table it prints into the README's Benchmarks section.
#   tools/bench.sh                 measure, count wineserver requests,
#                                  print, update README.md
#   tools/bench.sh --print-only    the same; README.md untouched
#   tools/bench.sh --server-trace  only count the wineserver requests
set -eu
cd "$(dirname "$0")/.."
mode=readme
case "${1:-}" in
"") ;;
--print-only) mode=print ;;
--server-trace) mode=trace ;;
*) echo "usage: tools/bench.sh [--print-only | --server-trace]" >&2; exit 2 ;;
esac

tools/setup.sh
cmake --preset wine >/dev/null
cmake --build --preset wine --target plugin_bench >/dev/null
# The load row loads the DLL a user installs: the release's, unpacked.
cmake --build --preset wine --target release >/dev/null
unpacked=build/wine/bench/packaged
rm -rf "$unpacked"
mkdir -p "$unpacked"
zip=$(ls build/wine/package/Brisolt-*-win32.zip)
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
packaged_dll=$(ls "$unpacked"/*/Brisolt.dll)
packaged_dll="Z:$(realpath "$packaged_dll" | tr / '\\')"
session=build/wine/bench
# Its prefix laid over the build tree's (tools/wine-session.sh).
tools/wine-lane.sh template build/wine/wine
trap 'tools/wine-session.sh stop "$session" >/dev/null' EXIT
tools/wine-session.sh start "$session" --prefix-from build/wine/wine/template/prefix >/dev/null
bench=build/wine/bin/plugin_bench.exe

# The wineserver requests of each operation the benchmark measures: the
# server prints every request when it runs with -d, and the benchmark
# marks each operation with a request that carries its name. Ends the
# session's own server; the session is stopped afterwards anyway.
server_trace() (
  . tools/wine-env.sh "$session"
  log="$session/server-trace.log"
  # The session's own server must be gone before the tracing one starts.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -f -d1 </dev/null >"$log" 2>&1 &
  server=$!
  # Until it listens: a wine started before that starts a server of its
  # own, which traces nothing, and the table comes out empty.
  for _ in $(seq 1 200); do
    [ -S "/proc/$server/cwd/socket" ] && break
    sleep 0.05
  done
  wine "$bench" --trace --packaged-dll "$packaged_dll" >/dev/null
  wineserver -k 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  if ! grep -q 'find_atom( name=L"bench-trace-begin ' "$log"; then
    echo "bench: the server's trace ($log) shows none of the benchmark's operations" >&2
    return 1
  fi
  echo "| operation | wineserver requests each time | of which |"
  echo "|---|---|---|"
  awk '
    /^[0-9a-f]+: find_atom\( name=L"bench-trace-/ {
      marker = $0
      sub(/^.*name=L"bench-trace-/, "", marker)
      sub(/".*$/, "", marker)
      if (marker ~ /^begin /) {
        thread = substr($0, 1, index($0, ":") - 1)
        name = substr(marker, 7)
        split("", kinds)
        total = 0
        next
      }
      line = ""
      for (k in kinds) line = line (line == "" ? "" : ", ") k " " kinds[k] / 10
      printf "| %s | %g | %s |\n", name, total / 10, line
      thread = ""
      next
    }
    thread != "" && index($0, thread ": ") == 1 && $0 !~ /\) = / && $0 !~ /^[0-9a-f]+: \*fd\*/ {
      request = substr($0, length(thread) + 3)
      sub(/\(.*/, "", request)
      kinds[request]++
      total++
    }' "$log"
)

if [ "$mode" = trace ]; then
  server_trace
  exit 0
fi

cores=$(nproc)
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1 | tr -s ' ')
kind=machine
grep -qw hypervisor /proc/cpuinfo && kind="virtual machine"
system=$(. /etc/os-release && echo "${PRETTY_NAME:-Linux}")
machine="a $cores-core $model $kind ($system)"
wine_version=$(wine --version)
table="$session/table.md"
tools/wine-run.sh "$session" "$bench" --machine "$machine" --wine "$wine_version" --packaged-dll "$packaged_dll" \
  >"$table.crlf"
# The benchmark writes Windows line ends; the README has Unix ones.
tr -d '\r' <"$table.crlf" >"$table"
rm "$table.crlf"
{
  echo
  echo "Wineserver requests of each operation, counted in a second run with the server's trace:"
  echo
  server_trace
} >>"$table"
cat "$table"

if [ "$mode" = readme ]; then
  begin='<!-- benchmark table: written by tools/bench.sh -->'
  end='<!-- end of benchmark table -->'
  grep -qF "$begin" README.md && grep -qF "$end" README.md || {
    echo "bench: README.md has no benchmark markers" >&2
    exit 1
  }
  awk -v begin="$begin" -v end="$end" -v table="$table" '
    $0 == begin { print; while ((getline line < table) > 0) print line; skipping = 1; next }
    $0 == end { skipping = 0 }
    !skipping { print }' README.md >README.md.new
  mv README.md.new README.md
  echo "bench: README.md updated"
fi
