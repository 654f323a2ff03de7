#!/usr/bin/env bash
# Runs a Clang link and drops one warning of GNU ld's, which it gives for
# every type-name string that both our objects and GCC's libstdc++ carry:
# GCC pads the string to 4 bytes and marks it "same size", Clang does not
# pad it. The copies hold the same text, and type names are compared by
# their text here, so the warning says nothing; every other line is kept.
set -u
exec 3>&1
status=0
messages=$("$@" 2>&1 1>&3 3>&-) || status=$?
if [ -n "$messages" ]; then
  grep -v -E "duplicate section \`\.rdata\\\$_ZTS[^']*' has different size\$" <<<"$messages" >&2 || true
fi
exit "$status"
