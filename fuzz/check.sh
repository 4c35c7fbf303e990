#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/build.sh) and runs each: first once over its
# corpus - the corrupt files of its formats in tests/formats/corrupt/, the
# public suites in ../shared/testdata when they are there, and small seeds
# made here, each also behind the settings mark that gives the reader's
# options and image index (fuzz/FuzzReader.h) - then PG_FUZZ_SECONDS
# (default 30) of fresh fuzzing from it. A crash, a leak, a hang, running
# out of memory or an exception that is not the library's fails, and the
# input is kept in the log folder. PG_FUZZ_TARGETS names the targets to run
# (default all).
#   fuzz/check.sh [build-dir]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/build-fuzz}
seconds=${PG_FUZZ_SECONDS:-30}
bash "$src/fuzz/build.sh" "$out" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
logs=$out/fuzz-logs
rm -rf "$logs"
mkdir -p "$logs"

# Extensions of each target's files.
declare -A exts=([bmp]="bmp dib rle" [pcx]="pcx" [pxm]="pbm pgm ppm" [tga]="tga"
                 [tiff]="tif tiff" [jpeg]="jpg jpeg jif" [png]="png" [registry]="reg")

# Seeds: one small picture per form, made with ImageMagick when it is there.
seeds=$work/seeds
mkdir -p "$seeds"
if command -v convert >/dev/null; then
  pic=(-size 19x7 gradient:red-blue)
  for f in bmp pcx pgm ppm pbm tga tif jpg png; do convert "${pic[@]}" "$seeds/gradient.$f"; done
  convert "${pic[@]}" -type palette "$seeds/palette.bmp"
  convert "${pic[@]}" -type palette -compress RLE "$seeds/palette-rle.bmp"
  convert "${pic[@]}" -compress RLE "$seeds/rle.tga"
  convert "${pic[@]}" -type palette "$seeds/palette.tga"
  convert "${pic[@]}" -type palette "$seeds/palette.pcx"
  convert "${pic[@]}" -compress none "$seeds/plain.ppm"
  convert "${pic[@]}" -compress none "$seeds/plain.pbm"
  convert "${pic[@]}" -compress RLE "$seeds/packbits.tif"
  convert "${pic[@]}" -type palette "$seeds/palette.tif"
  convert "${pic[@]}" -interlace plane "$seeds/progressive.jpg"
  convert "${pic[@]}" -type palette "$seeds/palette.png"
fi
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n"a"="b\\\\c"\r\n"n"=dword:0000002a\r\n"h"=hex:01,02\r\n' \
  >"$seeds/sample.reg"

# The settings put before a corpus file: option bits and image index.
declare -A settings=([bmp]="\\x81\\x00" [pcx]="\\x80\\x00" [pxm]="\\x80\\x00" [tga]="\\x80\\x00"
                     [tiff]="\\x01\\x01 \\x87\\x00" [jpeg]="\\x81\\x00" [png]="\\x81\\x00")

failed=0
for t in ${PG_FUZZ_TARGETS:-bmp pcx pxm tga tiff jpeg png registry}; do
  corpus=$work/corpus-$t
  mkdir -p "$corpus" "$work/new-$t"
  for e in ${exts[$t]}; do
    for dir in "$src/tests/formats/corrupt" "$seeds" "$src/../shared/testdata"; do
      [ -d "$dir" ] || continue
      find "$dir" -type f -iname "*.$e" -size -1024k -exec cp -t "$corpus" {} + 2>/dev/null || true
    done
  done
  k=0
  for s in ${settings[$t]:-}; do
    for f in "$corpus"/*; do
      case "${f##*/}" in set-*) continue ;; esac
      { printf 'PGfz'; printf "$s"; cat "$f"; } >"$corpus/set-$k-${f##*/}"
    done
    k=$((k + 1))
  done
  bin=$out/fuzz/fuzz_$t
  # A hostile file may make a reader hold the largest picture allowed (1 GiB
  # of pixels) and, for a progressive JPEG, as much again in the decoder's
  # whole-image buffers; with the sanitizer's quarantine and shadow memory
  # that comes to about 2.5 GiB, so more than 3 GiB means growth without a bound.
  opts=(-rss_limit_mb=3072 -timeout=10 -max_len=1048576 -artifact_prefix="$logs/$t-")
  n=$(ls "$corpus" | wc -l)
  if ! "$bin" "${opts[@]}" -runs=0 "$corpus" >"$logs/$t-replay.log" 2>&1; then
    echo "fuzz_$t: an input of its corpus fails (see $logs/$t-replay.log)"
    tail -n 30 "$logs/$t-replay.log"
    failed=1
    continue
  fi
  if ! "$bin" "${opts[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      "$work/new-$t" "$corpus" >"$logs/$t-fuzz.log" 2>&1; then
    echo "fuzz_$t: fuzzing found a fault (see $logs/$t-fuzz.log)"
    tail -n 30 "$logs/$t-fuzz.log"
    failed=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t-fuzz.log" | tail -n 1)
  echo "fuzz_$t: $n corpus files pass; ${runs:-?} runs in ${seconds} s found nothing"
done
exit $failed
