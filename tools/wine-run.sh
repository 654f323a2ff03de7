#!/usr/bin/env bash
# Runs a Windows executable in a Wine session (tools/wine-session.sh),
# inside the session's namespaces when it has them.
#   wine-run.sh SESSION_FOLDER PROGRAM.exe [ARGS...]
set -eu
state=$1
shift
. "$(dirname "$0")/wine-env.sh" "$state"
exec "${brisolt_enter[@]}" wine "$@"
