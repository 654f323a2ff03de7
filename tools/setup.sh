#!/usr/bin/env bash
# Installs what building and testing Brisolt needs on Debian 12, if it is
# missing: as root through apt-get; otherwise it prints the line to run.
set -eu

# ola: the Art-Net controller the host is tested against; iproute2: the
# tests' network namespace; fonts-wine: Wine's own fonts (the caption
# buttons' Marlett, the dialog font Tahoma), which tools/wine-fonts.sh
# links into each prefix.
packages="cmake make g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools clang \
googletest wine wine32:i386 libwine-dev xvfb xauth gdb ola iproute2 fonts-wine"

missing=0
for tool in cmake make i686-w64-mingw32-g++-posix i686-w64-mingw32-gcc-posix i686-w64-mingw32-widl \
            i686-w64-mingw32-windres clang clang++ wine wineserver Xvfb gdb olad ola_set_dmx ip; do
  command -v "$tool" >/dev/null 2>&1 || missing=1
done
for file in /usr/src/googletest/CMakeLists.txt \
            /usr/include/wine/wine/windows/oaidl.idl \
            /usr/lib/i386-linux-gnu/wine/i386-windows/stdole2.tlb \
            /usr/share/wine/fonts/marlett.ttf; do
  [ -e "$file" ] || missing=1
done
[ "$missing" = 0 ] && exit 0

install="dpkg --add-architecture i386 && apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $packages"
if [ "$(id -u)" != 0 ]; then
  echo "Brisolt needs packages that are not installed. Run:"
  echo "  sudo sh -c '$install'"
  exit 1
fi
# Its log in the build tree, like everything else of the checkout's.
log="$(cd "$(dirname "$0")/.." && pwd)/build/setup.log"
mkdir -p "${log%/*}"
echo "Installing the build and test tools (once; the log: $log)..."
sh -c "$install" >"$log" 2>&1 || {
  tail -n 30 "$log"
  echo "setup: installing packages failed (full log: $log)" >&2
  exit 1
}
