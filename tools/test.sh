#!/usr/bin/env bash
# Builds Brisolt and runs every test under Wine, once built with GCC (the
# preset "wine") and once with Clang ("clang"), each in its own build tree
# and Wine lanes. The two run side by side, each writing its output to
# build/PRESET/test.log, and both to the end even when one fails; with
# --preset only that one runs, its output here.
#   tools/test.sh [--preset NAME] [CTEST OPTIONS...]
set -eu
cd "$(dirname "$0")/.."

presets="wine clang"
case ${1:-} in
--preset) [ $# -ge 2 ] || { echo "usage: tools/test.sh [--preset NAME] [CTEST OPTIONS...]" >&2; exit 2; }
          presets=$2; shift 2 ;;
--preset=*) presets=${1#--preset=}; shift ;;
esac

tools/setup.sh
# The tests run in network namespaces of their own; where this user can
# make none, say so before building anything.
if ! why=$(tools/wine-session.sh check); then
  echo "test.sh: $why" >&2
  exit 1
fi

one_preset() {  # PRESET CTEST_OPTIONS...
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" && ctest --preset "$preset" "$@"
}

start=$SECONDS
failed=""
if [ "$(wc -w <<<"$presets")" = 1 ]; then
  echo "test.sh: preset $presets"
  if one_preset "$presets" "$@"; then
    echo "test.sh: preset $presets passed in $((SECONDS - start)) s"
  else
    echo "test.sh: preset $presets FAILED after $((SECONDS - start)) s"
    failed=" $presets"
  fi
else
  declare -A job
  for preset in $presets; do
    mkdir -p "build/$preset"
    echo "test.sh: preset $preset, output in build/$preset/test.log"
    one_preset "$preset" "$@" >"build/$preset/test.log" 2>&1 &
    job[$preset]=$!
  done
  for preset in $presets; do
    if wait "${job[$preset]}"; then
      tests=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "build/$preset/test.log")
      echo "test.sh: preset $preset passed in $((SECONDS - start)) s (${tests:-no} tests)"
    else
      echo "test.sh: preset $preset FAILED after $((SECONDS - start)) s; the end of build/$preset/test.log:"
      tail -n 40 "build/$preset/test.log" | sed 's/^/  /'
      failed="$failed $preset"
    fi
  done
fi
if [ -n "$failed" ]; then
  echo "test.sh: failed:$failed" >&2
  exit 1
fi
