#!/usr/bin/env bash
# Runs a Windows executable in a build tree's test session (the emulator
# that ctest puts in front of each test executable), inside the session's
# network namespace when it has one.
#   wine-run.sh SESSION_FOLDER PROGRAM.exe [ARGS...]
set -eu
state=$1
shift
. "$(dirname "$0")/wine-env.sh" "$state"
if [ -e "/run/netns/$brisolt_netns" ]; then
  exec ip netns exec "$brisolt_netns" wine "$@"
fi
exec wine "$@"
