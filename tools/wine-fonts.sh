#!/usr/bin/env bash
# Gives a session's Wine prefix Wine's own fonts (Debian's fonts-wine):
# Marlett draws the caption buttons, Tahoma is the dialog font. Without
# them the buttons read "0 1 r" and text falls back to another face.
# This Wine looks for them in a folder it cannot open (its data folder
# joined with "../fonts"), so they are linked into the prefix's Fonts
# folder, which it reads. Run before the prefix exists, too.
#   wine-fonts.sh SESSION_FOLDER
set -eu
. "$(dirname "$0")/wine-env.sh" "$1"
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
for font in /usr/share/wine/fonts/*; do
  [ -e "$font" ] || continue
  [ -e "$fonts/${font##*/}" ] || ln -s "$font" "$fonts/"
done
