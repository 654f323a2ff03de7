#!/usr/bin/env bash
# The release's two ZIPs as a user downloads them: the program, whose one
# folder holds what a user copies and nothing for debugging, and its debug
# files under the same folder name; and the user's README.txt in the
# program's folder as Notepad shows it (plain ASCII, every line ending in
# CRLF), naming only files that the program's ZIP holds and nothing that
# exists only in the source checkout.
#   package_zips_test.sh PACKAGE_FOLDER   (the ZIPs, and unpacked/ beside them)
set -u
package=$1
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
ok() { echo "ok: $*"; }

folder=Brisolt-1.0.0.43-win32
program=$package/$folder.zip
symbols=$package/$folder-symbols.zip
listing() {  # ZIP: its files, one a line, sorted
  cmake -E tar tf "$1" | grep -v '/$' | LC_ALL=C sort
}
for zip in "$program" "$symbols"; do
  [ -f "$zip" ] || fail "there is no $zip"
done
expected_program="$folder/Brisolt.dll
$folder/KavrelTypeLib.tlb
$folder/LICENSE
$folder/README.txt
$folder/brisolt-host.exe
$folder/screenshot.png"
expected_symbols="$folder/Brisolt.dll.debug
$folder/brisolt-host.exe.debug"
[ "$(listing "$program")" = "$expected_program" ] || fail "the program's ZIP holds: $(listing "$program")"
[ "$(listing "$symbols")" = "$expected_symbols" ] || fail "the symbols' ZIP holds: $(listing "$symbols")"
ok "the program's ZIP holds what a user copies, the symbols' ZIP the two debug files in the same folder"

readme=$package/unpacked/$folder/README.txt
[ -f "$readme" ] || fail "no README.txt unpacked in $package/unpacked/$folder"
[ "$(head -n 1 "$readme")" = $'Brisolt 1.0.0.43, a running-light plug-in for a DMX512 lighting host\r' ] ||
  fail "README.txt begins with: $(head -n 1 "$readme")"
bare=$(grep -n -v $'\r$' "$readme" | head -n 3)
[ -z "$bare" ] || fail "README.txt has lines without CRLF: $bare"
[ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "README.txt's last line does not end in CRLF"
other=$(LC_ALL=C grep -n '[^ -~'$'\r'']' "$readme" | head -n 3)
[ -z "$other" ] || fail "README.txt is not plain ASCII: $other"
ok "README.txt is plain ASCII with CRLF line ends"

# Every file it names (not a file of Windows, after a backslash) is in the
# program's ZIP, or is one of the two ZIPs.
named=$(tr -d '\r' <"$readme" | grep -oE '(^|[^\\A-Za-z0-9_.-])([A-Za-z0-9_.-]+\.(dll|exe|tlb|txt|png|zip|debug|md|ini|cfg)|LICENSE)\b' |
  sed 's/^[^A-Za-z0-9_.-]//' | LC_ALL=C sort -u)
[ -n "$named" ] || fail "README.txt names no file"
for name in $named; do
  case $name in
  "$folder.zip" | "$folder-symbols.zip") ;;
  *) grep -qxF "$folder/$name" <<<"$expected_program" || fail "README.txt names $name, which the program's ZIP does not hold" ;;
  esac
done
ok "every file README.txt names is in the program's ZIP: $(tr '\n' ' ' <<<"$named")"
for name in Brisolt.dll brisolt-host.exe KavrelTypeLib.tlb screenshot.png LICENSE "$folder-symbols.zip"; do
  grep -qF "$name" <<<"$named" || fail "README.txt does not name $name"
done
for install in 'regsvr32 Brisolt.dll' 'regsvr32 /u Brisolt.dll' 'brisolt-host --unregister' \
               "cd \"C:\\Program Files (x86)\\$folder\""; do
  grep -qF -- "$install" "$readme" || fail "README.txt lacks the step $install"
done
checkout=$(tr -d '\r' <"$readme" | grep -nE '(^|[^A-Za-z])(host|contract|tools|docs|tests|build|engine|platform|mainwindow|plugin|resources)/|\.md\b|\.in\b')
[ -z "$checkout" ] || fail "README.txt speaks of what only the source checkout has: $checkout"
ok "README.txt names the install steps and nothing of the checkout"

[ "$(head -c 8 "$package/unpacked/$folder/screenshot.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
  fail "screenshot.png is no PNG"
ok "screenshot.png is a PNG"
