#!/bin/bash
# Builds the fuzz targets with clang-14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into their own build folder.
#   fuzz/build.sh [build-dir]            (default: build-fuzz next to fuzz/)
# Then run, for example:
#   build-fuzz/fuzz/fuzz_png corpus-png/ seeds/ -max_len=65536 -rss_limit_mb=3072 -timeout=10
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/build-fuzz}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
cache=()
if command -v ccache >/dev/null; then
  cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang-14 CXX=clang++-14 cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${cache[@]}" \
  -DPG_TESTS=OFF -DPG_FUZZ=ON -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
targets=$(cd "$src/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
cmake --build "$out" -j"${PG_FUZZ_JOBS:-2}" --target $targets
