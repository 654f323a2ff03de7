#!/usr/bin/env bash
# Builds Brisolt and runs every test under Wine, once built with GCC (the
# preset "wine") and once with Clang ("clang"), each in its own build tree
# and Wine session. Both run even when the first fails.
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
failed=""
for preset in $presets; do
  start=$SECONDS
  echo "test.sh: preset $preset"
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" && ctest --preset "$preset" "$@"; then
    echo "test.sh: preset $preset passed in $((SECONDS - start)) s"
  else
    echo "test.sh: preset $preset FAILED after $((SECONDS - start)) s"
    failed="$failed $preset"
  fi
done
if [ -n "$failed" ]; then
  echo "test.sh: failed:$failed" >&2
  exit 1
fi
