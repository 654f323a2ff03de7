#!/usr/bin/env bash
# One kind of line end in each text file of the source checkout: Unix
# ones, LF, for everything here (the README and docs, the code, the
# scripts). What a Windows user reads is made with CRLF when it is built
# (README.txt of the release), not kept so here.
#   line_ends_test.sh SOURCE_DIR
set -u
cd "$1" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files() { git ls-files -z --cached --others --exclude-standard; }
else
  files() { find . -path ./build -prune -o -path ./.git -prune -o -type f -print0; }
fi
# grep -I passes over binary files (the pictures).
found=$(files | xargs -0 grep -IlZ $'\r' -- 2>/dev/null | tr '\0' '\n')
if [ -n "$found" ]; then
  while IFS= read -r file; do
    echo "FAILED: $file has $(grep -c $'\r$' "$file") of its $(wc -l <"$file") lines ending in CRLF"
  done <<<"$found"
  exit 1
fi
echo "ok: $(files | tr -cd '\0' | wc -c) files of the checkout, each with LF line ends only"
