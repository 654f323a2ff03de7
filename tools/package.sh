#!/usr/bin/env bash
# Builds the release package: build/wine/package/Brisolt-<version>-win32.zip
# with Brisolt.dll and brisolt-host.exe (stripped, each with its debug file
# beside it), KavrelTypeLib.tlb, the README, the install note INSTALL.txt
# and the licence.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset wine >/dev/null
cmake --build --preset wine --target package
