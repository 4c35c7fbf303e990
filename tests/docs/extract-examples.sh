#!/bin/sh
# extract-examples.sh GUIDE OUTDIR: writes every ```cpp block of the guide to
# OUTDIR/example_N.cpp (N from 1, in order) and prints the names, one a line.
# A file whose text did not change is left alone, so that it is not rebuilt.
set -e
guide=$1
out=$2
mkdir -p "$out"
awk -v out="$out" '
  /^```cpp$/ { n++; file = out "/example_" n ".cpp.new"; printf "" >file; inside = 1; next }
  /^```/ && inside { inside = 0; close(file); next }
  inside { print >>file }
' "$guide"
for new in "$out"/example_*.cpp.new; do
  [ -e "$new" ] || continue
  file=${new%.new}
  if cmp -s "$new" "$file"; then rm -f "$new"; else mv "$new" "$file"; fi
  basename "$file" .cpp
done | sort -t_ -k2 -n
