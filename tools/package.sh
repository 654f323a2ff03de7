#!/usr/bin/env bash
# Builds the release: in build/wine/package/, Brisolt-<version>-win32.zip
# with Brisolt.dll and brisolt-host.exe (stripped), KavrelTypeLib.tlb, the
# user's README.txt with its screenshot.png, and the licence; and
# Brisolt-<version>-win32-symbols.zip with the two binaries' debug files,
# in the same folder. Only what the ZIPs hold is built.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset wine >/dev/null
cmake --build --preset wine --target release
