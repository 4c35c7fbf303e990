#!/bin/sh
# readme-part.sh README OUT TITLE...: writes to OUT the README's title line
# and its "## " sections with the given titles (each with its subsections),
# in the README's order: the part of the README that one package installs.
set -e
readme=$1
out=$2
shift 2
titles=$(printf '%s\n' "$@")
TITLES=$titles awk '
  BEGIN { n = split(ENVIRON["TITLES"], t, "\n"); for (i = 1; i <= n; i++) want[t[i]] = 1 }
  NR == 1 { print; next }
  /^```/ { fence = !fence }
  !fence && /^## / { keep = (substr($0, 4) in want); if (keep) print "" }
  keep { print }
' "$readme" >"$out.tmp"
mv "$out.tmp" "$out"
