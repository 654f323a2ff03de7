#!/usr/bin/env bash
# tools/new-plugin.sh refuses what it cannot make with one line and status
# 1, and changes nothing then: neither the target nor the folder it would
# be in (a folder that was not there is still not there), and no scratch
# copy is left. A name that can be a plug-in's, into an empty folder, is
# taken. Needs no Wine: nothing is built.
#   new_plugin_refusals_test.sh SOURCE_DIR
set -u
source_dir=$(cd "$1" && pwd)
generator=$source_dir/tools/new-plugin.sh
# Outside the checkout: the generator writes nothing inside it.
work=$(mktemp -d "${TMPDIR:-/tmp}/new-plugin-refusals.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
ok() { echo "ok: $*"; }

# A folder as it stands: each entry with its type, mode, size and content;
# "absent" when it is not there.
state_of() {
  [ -e "$1" ] || { echo absent; return; }
  [ -d "$1" ] || { stat -c '%F %a %s' "$1" && md5sum <"$1"; return; }
  (cd "$1" && find . -printf '%p %y %m %s\n' | sort && find . -type f -exec md5sum {} + | sort)
}

# FOLDER kinds: new (it and the folder it would be in are not there),
# full (a folder with a file), file (a plain file), inside (in this checkout).
target_of() {  # CASE KIND
  case $2 in
  new) echo "$work/$1/not-there/Target" ;;
  full) mkdir -p "$work/$1/Target" && echo kept >"$work/$1/Target/notes.txt" && echo "$work/$1/Target" ;;
  file) mkdir -p "$work/$1" && echo kept >"$work/$1/Target" && echo "$work/$1/Target" ;;
  inside) echo "$source_dir/new-plugin-refused/Target" ;;
  esac
}

refused() {  # CASE NAME KIND TEXT
  local case=$1 name=$2 kind=$3 text=$4 target parent before parent_before status
  target=$(target_of "$case" "$kind")
  parent=$(dirname "$target")
  [ "$kind" = new ] && parent=$(dirname "$parent")
  before=$(state_of "$target")
  parent_before=$(state_of "$parent")
  "$generator" "$name" "$target" >"$work/$case.out" 2>"$work/$case.err"
  status=$?
  [ "$status" = 1 ] || fail "$case: status $status, not 1: $(cat "$work/$case.out" "$work/$case.err")"
  [ ! -s "$work/$case.out" ] || fail "$case: wrote to standard output: $(cat "$work/$case.out")"
  [ "$(wc -l <"$work/$case.err")" = 1 ] || fail "$case: not one line: $(cat "$work/$case.err")"
  case $(cat "$work/$case.err") in
  "new-plugin: "*"$text"*) ;;
  *) fail "$case: said \"$(cat "$work/$case.err")\", not \"$text\"" ;;
  esac
  [ "$(state_of "$target")" = "$before" ] || fail "$case: the target changed"
  [ "$(state_of "$parent")" = "$parent_before" ] || fail "$case: the folder around the target changed"
  ok "$case: $(cat "$work/$case.err")"
}

# name, folder kind, the line's gist
cases=(
  "Empty||new|\"\" cannot name a plug-in: its library file and ProgID take letters and digits, a letter first"
  "DigitFirst|9Lives|new|\"9Lives\" cannot name a plug-in"
  "Point|Licht.Band|new|\"Licht.Band\" cannot name a plug-in"
  "Underscore|Licht_Band|new|\"Licht_Band\" cannot name a plug-in"
  "Hyphen|Licht-Band|new|\"Licht-Band\" cannot name a plug-in"
  "Blank|Licht Band|new|\"Licht Band\" cannot name a plug-in"
  "Slash|Licht/Band|new|\"Licht/Band\" cannot name a plug-in"
  "Backslash|Licht\\Band|new|cannot name a plug-in"
  "Umlaut|Lichtbänder|new|\"Lichtbänder\" cannot name a plug-in"
  "ProgIdTooLong|Abcdefghijklmnopqrstuvwx|new|\"Abcdefghijklmnopqrstuvwx\" is too long: the ProgID Abcdefghijklmnopqrstuvwx.clsKavrelPlugIn would have 40 characters, and a ProgID has at most 39"
  "Device|CON|new|\"CON\" cannot name a plug-in: CON.dll is a device's name on Windows, no file's"
  "DeviceInSmallLetters|lpt1|new|lpt1.dll is a device's name on Windows"
  "OwnName|Brisolt|new|\"Brisolt\" is Brisolt's own name or contains it"
  "OwnNameInCapitals|BRISOLT|new|\"BRISOLT\" is Brisolt's own name or contains it"
  "ContainsOwnName|MyBrisolt2|new|\"MyBrisolt2\" is Brisolt's own name or contains it"
  "HostsLibrary|kavreltypelib|new|\"kavreltypelib\" is a name this project's build or its IDL uses already (KavrelTypeLib)"
  "BenchmarksDll|MinimalServer|new|uses already (MinimalServer)"
  "TestPlugInsDll|EchoPlugin|new|uses already (EchoPlugin)"
  "ClassName|clsKavrelPlugIn|new|uses already (clsKavrelPlugIn)"
  "HostsClass|ModuleDescriptor|new|uses already (ModuleDescriptor)"
  "IdlWord|Interface|new|\"Interface\" is a word of C++ or IDL, where the type library's name is an identifier: pick another"
  "WindowsHeadersWord|Far|new|\"Far\" is a word of C++ or IDL"
  "FolderNotEmpty|Lichtband|full|is not empty: the new project goes into a new or empty folder"
  "FolderIsAFile|Lichtband|file|is there and is not a folder"
  "FolderInsideThisProject|Lichtband|inside|lies inside this project: the new one goes outside it"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r case name kind text <<<"$entry"
  refused "$case" "$name" "$kind" "$text"
done

# Not two arguments: the usage, status 2.
"$generator" Lichtband >"$work/usage.out" 2>&1
status=$?
[ "$status" = 2 ] && [ "$(cat "$work/usage.out")" = "usage: tools/new-plugin.sh NAME FOLDER" ] ||
  fail "one argument: status $status, $(cat "$work/usage.out")"
ok "one argument: the usage"

# Taken: the longest name into an empty folder, which ends up as a folder
# made with the user's umask, and nothing beside it.
name=Abcdefghijklmnopqrstuvw
mkdir -p "$work/taken/Target"
umask 022
"$generator" "$name" "$work/taken/Target" >"$work/taken.out" 2>&1 || fail "a name of 23 letters: $(cat "$work/taken.out")"
[ "$(cat "$work/taken.out")" = "new-plugin: wrote $work/taken/Target: $name.dll, ProgID $name.clsKavrelPlugIn, 7 fresh identifiers; build, run and test it with tools/run.sh and tools/test.sh there" ] ||
  fail "a name of 23 letters: said $(cat "$work/taken.out")"
[ -f "$work/taken/Target/plugin/$name.idl" ] || fail "a name of 23 letters: no plugin/$name.idl"
[ "$(stat -c %a "$work/taken/Target")" = 755 ] || fail "the new folder's mode is $(stat -c %a "$work/taken/Target")"
[ "$(ls -A "$work/taken")" = Target ] || fail "left beside the new project: $(ls -A "$work/taken")"
ok "a name of 23 letters into an empty folder: written"
