#!/usr/bin/env bash
# Builds Brisolt and runs every test under Wine.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset wine >/dev/null
cmake --build --preset wine
ctest --preset wine "$@"
