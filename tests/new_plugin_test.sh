#!/usr/bin/env bash
# A plug-in made by tools/new-plugin.sh, beside this one. The generator
# writes Lichtband into a folder of mktemp's; then:
# - in its tree, every identifier of Brisolt's own is gone, the host's
#   contract and the stand-in host's code are Brisolt's byte for byte, and
#   "Brisolt" is left only where it must be (LICENSE, the stand-in host);
# - its DLL, its plug-in surface tests and its host are built with this
#   build tree's compiler, and in a Wine prefix of the test's own, where
#   Brisolt.dll is registered too, its surface tests pass;
# - every identifier of the two plug-ins' type libraries differs, every one
#   of the host's contract they refer to is the same, each answers its own
#   PluginName and module GUID;
# - one stand-in host run creates, shows and drives both, each on its own
#   channels, and the new project's host runs its own plug-in;
# - regsvr32 /u of either leaves the registry as it was but for that
#   plug-in's own keys, the other's byte for byte, and the other working.
#   wine-lane.sh with LANES new_plugin_test.sh SOURCE_DIR BIN_DIR TOOLCHAIN_FILE_NAME BUILD_TYPE
# (the prefix to lay the test's session over comes in BRISOLT_TEMPLATE,
# the folder for that session in BRISOLT_SESSIONS, where the lanes' stop
# ends it if this test cannot).
set -u
. "$(dirname "$0")/lane_test.sh" "$1"
# Each step says when it was done: the test is long, most of it building.
ok() { echo "ok ($SECONDS s): $*"; }
bin=$(cd "$2" && pwd)
toolchain=$3
build_type=$4
template=${BRISOLT_TEMPLATE:?"run through tools/wine-lane.sh with, which sets BRISOLT_TEMPLATE"}
session_folder=${BRISOLT_SESSIONS:?"run through tools/wine-lane.sh with, which sets BRISOLT_SESSIONS"}/new_plugin
# Outside the checkout, where the generator writes; removed at the end.
work=$(mktemp -d "${TMPDIR:-/tmp}/new-plugin-test.XXXXXX")
new=$work/Lichtband
build=$new/build/test
logs=$work/logs
mkdir -p "$logs"

session_started=0
undo_more() {
  [ "$session_started" = 1 ] && "$source_dir/tools/wine-session.sh" stop "$session_folder" >/dev/null 2>&1
  # The new build's own prefix, where its type-library tool ran.
  if [ -d "$build/wine/template/prefix" ]; then
    WINEPREFIX=$build/wine/template/prefix wineserver -k 2>/dev/null
    WINEPREFIX=$build/wine/template/prefix wineserver -w 2>/dev/null
  fi
  return 0
}
# The end of a log, for a failure's message.
end_of() { tail -n 30 "$1" | tr -d '\r'; }
in_session() { (. "$source_dir/tools/wine-env.sh" "$session_folder" && "${brisolt_enter[@]}" "$@"); }

# Brisolt's own identifiers: its type library, its default interface, its
# class, the window's type library and interface, the module GUID, the
# benchmark's minimal class.
brisolt_guids="fdeaeef0-5007-461b-bdde-fcf75b360a66 5a563404-1f1c-4b41-bcb8-af5319e9b84c
b50d1de0-4a67-4891-a826-0f2f265b7ac7 8fc931f7-29fd-47e3-9d01-07a85e2625ce 8b5ff7ff-4a60-4516-8f52-adcd741c2f15
23ed01d8-ca7f-42ce-bd0b-1342dfa7dbd8 5d1c7d0e-8a55-4c3e-9a36-2f4f6b1f7a01"

# ------------------------------------------------------------ the new tree

"$source_dir/tools/new-plugin.sh" Lichtband "$new" >"$logs/generate.log" 2>&1 ||
  fail "the generator failed: $(cat "$logs/generate.log")"

for guid in $brisolt_guids; do
  # As text, and as a GUID structure's first number.
  found=$(grep -r -i -l -e "$guid" -e "0x${guid%%-*}" "$new")
  [ -z "$found" ] || fail "Brisolt's $guid is still in $found"
done
ok "none of Brisolt's identifiers is in the new tree"

# The host's: the contract and the stand-in host's code, as they are.
for folder in contract host; do
  (cd "$source_dir" && git ls-files "$folder" 2>/dev/null || find "$folder" -type f) | while read -r file; do
    [ "${file##*/}" = CMakeLists.txt ] && continue
    cmp -s "$source_dir/$file" "$new/$file" || { echo "$file"; break; }
  done >"$logs/changed.txt"
  [ ! -s "$logs/changed.txt" ] || fail "the generator changed $(cat "$logs/changed.txt"), which is the host's"
done
cmp -s "$source_dir/LICENSE" "$new/LICENSE" || fail "the generator changed LICENSE"
ok "contract/, the stand-in host's code and LICENSE are Brisolt's byte for byte"

# "Brisolt" is the stand-in host's (its program, its window, its network
# names), the copyright's, and in the window's method, whose name stays.
(cd "$new" && grep -r -n -i brisolt .) | grep -v -e "^\./LICENSE:" -e "^\./host/[^/]*\.\(cpp\|h\):" |
  sed -E 's/brisolt-host|Brisolt stand-in host|BrisoltStandInHost|Brisolt host|readBrisoltConfigurationData//g' |
  grep -i brisolt >"$logs/left.txt"
[ ! -s "$logs/left.txt" ] || fail "\"Brisolt\" is left in the new tree: $(head -n 5 "$logs/left.txt")"
ok "\"Brisolt\" is left only in LICENSE, the stand-in host's names and the window's method"

# ------------------------------------------------------------ its build

cmake -S "$new" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$new/cmake/$toolchain" -DCMAKE_BUILD_TYPE="$build_type" \
  >"$logs/configure.log" 2>&1 || fail "configuring the new project failed: $(end_of "$logs/configure.log")"
cmake --build "$build" --target plugin_surface -j 8 >"$logs/build.log" 2>&1 ||
  fail "building the new project failed: $(end_of "$logs/build.log")"
ok "the new project's DLL, plug-in surface tests and host are built"

# ------------------------------------------------------------ a fresh prefix

session_started=1
"$source_dir/tools/wine-session.sh" start "$session_folder" --loopback-only --prefix-from "$template" \
  >"$logs/session.log" 2>&1 || fail "the test's Wine session did not start: $(cat "$logs/session.log")"

register() {  # DLL [/u]
  in_session wine regsvr32 /s ${2:+"$2"} "$1" </dev/null >"$logs/regsvr32.log" 2>&1 ||
    fail "regsvr32 ${2:-} $1 failed: $(cat "$logs/regsvr32.log")"
}
register "$bin/Brisolt.dll"
register "$build/bin/Lichtband.dll"

in_session wine "$build/bin/plugin_surface_tests.exe" </dev/null >"$logs/surface.log" 2>&1 ||
  fail "the new plug-in's surface tests failed: $(end_of "$logs/surface.log")"
grep -q '^\[  PASSED  \]' "$logs/surface.log" || fail "the surface tests did not pass: $(end_of "$logs/surface.log")"
ok "the new plug-in's surface tests pass, with Brisolt.dll registered beside it"
# As they found it: both registered.
register "$bin/Brisolt.dll"
register "$build/bin/Lichtband.dll"

# ------------------------------------------------------------ identities

identity() {  # DLL PROGID OUTPUT
  in_session wine "$bin/new_plugin_identity.exe" "$1" "$2" </dev/null >"$3" 2>"$3.err" ||
    fail "reading what $2 is failed: $(cat "$3" "$3.err")"
  tr -d '\r' <"$3" >"$3.txt" && mv "$3.txt" "$3"
}
identity "$bin/Brisolt.dll" Brisolt.clsKavrelPlugIn "$logs/brisolt.id"
identity "$build/bin/Lichtband.dll" Lichtband.clsKavrelPlugIn "$logs/lichtband.id"
own_guids() { awk '$1 == "library" || $1 == "type" {print $2}' "$1" | sort -u; }
[ "$(own_guids "$logs/brisolt.id" | wc -l)" -ge 5 ] || fail "Brisolt's type libraries: $(cat "$logs/brisolt.id")"
shared=$(comm -12 <(own_guids "$logs/brisolt.id") <(own_guids "$logs/lichtband.id"))
[ -z "$shared" ] || fail "the two plug-ins share $shared"
# Whatever Brisolt.dll declares is nowhere in the new tree.
for guid in $(own_guids "$logs/brisolt.id"); do
  found=$(grep -r -i -l --exclude-dir=build "$guid" "$new")
  [ -z "$found" ] || fail "Brisolt's $guid is in $found"
done
[ "$(grep '^library' "$logs/lichtband.id" | cut -d' ' -f3-)" = "Lichtband 1.0
LichtbandWindow 1.0" ] || fail "the new plug-in's type libraries: $(cat "$logs/lichtband.id")"
[ "$(grep '^refers' "$logs/brisolt.id")" = "$(grep '^refers' "$logs/lichtband.id")" ] ||
  fail "the two plug-ins refer to other libraries: $(grep '^refers' "$logs/brisolt.id" "$logs/lichtband.id")"
grep -qx 'refers 49795ac7-f780-4fe7-8a39-d77561237ca3 KavrelTypeLib 2.1' "$logs/lichtband.id" ||
  fail "the new plug-in does not refer to the host's contract: $(cat "$logs/lichtband.id")"
ok "every identifier of the two type libraries differs; both refer to the same contract"

[ "$(grep '^PluginName' "$logs/brisolt.id")" = "PluginName Kavrel Demo Plugin (Lauflicht)" ] ||
  fail "Brisolt's PluginName: $(cat "$logs/brisolt.id")"
[ "$(grep '^PluginName' "$logs/lichtband.id")" = "PluginName Kavrel Plugin Lichtband" ] ||
  fail "the new plug-in's PluginName: $(cat "$logs/lichtband.id")"
grep -qx 'ModuleGuid {23ed01d8-ca7f-42ce-bd0b-1342dfa7dbd8}' "$logs/brisolt.id" ||
  fail "Brisolt's module GUID: $(cat "$logs/brisolt.id")"
module=$(sed -n 's/^ModuleGuid //p' "$logs/lichtband.id")
[[ $module =~ ^\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}$ ]] &&
  [ "$module" != "{23ed01d8-ca7f-42ce-bd0b-1342dfa7dbd8}" ] || fail "the new plug-in's module GUID: $module"
ok "each answers its own PluginName and module GUID"

# ------------------------------------------------------------ one host, both

in_session wine "$bin/brisolt-host.exe" --plugin Lichtband.clsKavrelPlugIn --demo --start-address 1,5 --seconds 4 \
  </dev/null >"$logs/host.log" 2>&1 || fail "the host with both plug-ins failed: $(end_of "$logs/host.log")"
log_of "$logs/host.log" | grep -E '^(PluginName|demo|brisolt-host):' >"$logs/host-lines.txt"
[ "$(cat "$logs/host-lines.txt")" = "PluginName: Kavrel Demo Plugin (Lauflicht)
PluginName: Kavrel Plugin Lichtband
demo: diagonal pattern clicked, Start pressed
demo: diagonal pattern clicked, Start pressed" ] || fail "the host with both plug-ins: $(log_of "$logs/host.log")"
# The demo's step 2 lights row 2: channel 2 of Brisolt's, channel 6 of the new one's.
for line in "DMX 2 = 255" "DMX 6 = 255"; do
  log_of "$logs/host.log" | grep -qx "$line" || fail "no \"$line\" from the host with both: $(log_of "$logs/host.log")"
done
ok "one stand-in host run created, showed and drove both"

in_session wine "$build/bin/brisolt-host.exe" --seconds 1 </dev/null >"$logs/own-host.log" 2>&1 ||
  fail "the new project's host failed: $(end_of "$logs/own-host.log")"
[ "$(log_of "$logs/own-host.log" | grep '^PluginName:')" = "PluginName: Kavrel Plugin Lichtband" ] ||
  fail "the new project's host ran another plug-in: $(log_of "$logs/own-host.log")"
ok "the new project's host runs its own plug-in"

# ------------------------------------------------------------ unregistering one

# HKEY_CLASSES_ROOT as text, one block per key.
registry() {  # OUTPUT
  in_session wine reg export HKEY_CLASSES_ROOT "$work/export.reg" /y </dev/null >/dev/null 2>&1 ||
    fail "reg export failed"
  iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' >"$1"
}
# The registry without a plug-in's own keys: its class, its ProgID, its
# type library and its default interface, each with all below it.
without() {  # EXPORT IDENTITY PROGID
  local class library interface
  class=$(awk '$1 == "type" && $3 == "coclass" {print toupper($2)}' "$2")
  library=$(awk '$1 == "library" {print toupper($2); exit}' "$2")
  interface=$(awk '$1 == "type" && $4 == "_clsKavrelPlugIn" {print toupper($2)}' "$2")
  awk -v keys="CLSID\\{$class};$3;TypeLib\\{$library};Interface\\{$interface}" '
    BEGIN { n = split(toupper(keys), key, ";") }
    /^\[/ {
      drop = 0
      name = toupper(substr($0, 2, length($0) - 2))
      sub(/^HKEY_CLASSES_ROOT\\/, "", name)
      for (i = 1; i <= n; i++) if (name == key[i] || index(name, key[i] "\\") == 1) drop = 1
    }
    !drop' "$1"
}
unregistered() {  # WHO DLL PROGID IDENTITY OTHER_DLL OTHER_PROGID
  registry "$logs/$1-before.txt"
  register "$2" /u
  registry "$logs/$1-after.txt"
  cmp -s "$logs/$1-before.txt" "$logs/$1-after.txt" && fail "regsvr32 /u $2 changed nothing"
  without "$logs/$1-before.txt" "$4" "$3" >"$logs/$1-expected.txt"
  diff "$logs/$1-expected.txt" "$logs/$1-after.txt" >"$logs/$1.diff" ||
    fail "regsvr32 /u $2 changed more than its own keys: $(head -n 20 "$logs/$1.diff")"
  identity "$5" "$6" "$logs/$1-other.id"
  grep -q '^PluginName ' "$logs/$1-other.id" || fail "$6 no longer works: $(cat "$logs/$1-other.id")"
  in_session wine "$bin/new_plugin_identity.exe" "$2" "$3" </dev/null >/dev/null 2>&1 &&
    fail "$3 can still be created"
  ok "regsvr32 /u of $3 took its own keys and left every other byte for byte; $6 works"
}
unregistered lichtband "$build/bin/Lichtband.dll" Lichtband.clsKavrelPlugIn "$logs/lichtband.id" \
  "$bin/Brisolt.dll" Brisolt.clsKavrelPlugIn
register "$build/bin/Lichtband.dll"
unregistered brisolt "$bin/Brisolt.dll" Brisolt.clsKavrelPlugIn "$logs/brisolt.id" \
  "$build/bin/Lichtband.dll" Lichtband.clsKavrelPlugIn
