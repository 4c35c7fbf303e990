#!/bin/sh
# JPEG decode and encode of the library next to libjpeg-turbo's own cjpeg and
# djpeg, on the same 4096 x 4096 picture and the same settings (quality 80,
# floating-point DCT for encoding, accurate integer DCT for decoding), in one
# run; and next to libjpeg called directly from memory in the same benchmark
# program, which isolates what the binding adds. Prints each time (tools:
# best of five; library: mean of five repetitions) and the ratios.
#   bench/codec_compare.sh [BUILD_DIR]   (a build with -DPG_BENCH=ON)
set -eu
build=${1:-build}
bench="$build/bench/bench_codecs"
[ -x "$bench" ] || { echo "codec_compare: $bench not found (configure with -DPG_BENCH=ON)" >&2; exit 1; }
for tool in cjpeg djpeg; do
  command -v $tool >/dev/null || { echo "codec_compare: $tool not found" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

"$bench" --write-ppm="$tmp/pic.ppm"

# Best wall time in milliseconds of five runs of a command.
best() {
  b=""
  for _ in 1 2 3 4 5; do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    t=$(( (t1 - t0) / 1000000 ))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  echo "$b"
}

cjpeg_ms=$(best cjpeg -quality 80 -dct float -baseline -outfile "$tmp/pic.jpg" "$tmp/pic.ppm")
djpeg_ms=$(best djpeg -ppm -outfile /dev/null "$tmp/pic.jpg")

"$bench" --benchmark_filter='JPEG' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$tmp/ours.csv"
# Mean of the repetitions in milliseconds: wall time (field 3) or CPU time
# (field 4). On a busy machine the CPU times compare the in-process pair
# more fairly.
ours() {
  grep "^\"$1_mean\"" "$tmp/ours.csv" | cut -d, -f"$2" | cut -d. -f1
}
enc_ms=$(ours "JPEG_q80/encode" 3)
dec_ms=$(ours "JPEG_q80/decode" 3)
enc_cpu=$(ours "JPEG_q80/encode" 4)
dec_cpu=$(ours "JPEG_q80/decode" 4)
raw_enc_cpu=$(ours "JPEG_q80/encode_libjpeg_alone" 4)
raw_dec_cpu=$(ours "JPEG_q80/decode_libjpeg_alone" 4)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-34s %10s %10s %8s\n' "4096x4096 24-bit JPEG q80" "library" "other" "ratio"
printf '%-34s %8s ms %8s ms %8s\n' "encode vs cjpeg (wall)" "$enc_ms" "$cjpeg_ms" "$(ratio "$enc_ms" "$cjpeg_ms")"
printf '%-34s %8s ms %8s ms %8s\n' "decode vs djpeg (wall)" "$dec_ms" "$djpeg_ms" "$(ratio "$dec_ms" "$djpeg_ms")"
printf '%-34s %8s ms %8s ms %8s\n' "encode vs libjpeg alone (CPU)" "$enc_cpu" "$raw_enc_cpu" "$(ratio "$enc_cpu" "$raw_enc_cpu")"
printf '%-34s %8s ms %8s ms %8s\n' "decode vs libjpeg alone (CPU)" "$dec_cpu" "$raw_dec_cpu" "$(ratio "$dec_cpu" "$raw_dec_cpu")"
echo "(cjpeg reads the PPM file and djpeg formats PPM into /dev/null; the library and"
echo " libjpeg alone work from and to memory)"
