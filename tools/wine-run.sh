#!/usr/bin/env bash
# Runs a Windows executable in a build tree's test session (the emulator
# that ctest puts in front of each test executable).
#   wine-run.sh SESSION_FOLDER PROGRAM.exe [ARGS...]
set -eu
state=$1
shift
. "$(dirname "$0")/wine-env.sh" "$state"
exec wine "$@"
