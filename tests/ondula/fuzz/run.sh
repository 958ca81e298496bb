#!/usr/bin/env bash
# Fuzzes ondula's header reader and drawing for a while.
#   tests/ondula/fuzz/run.sh <seconds> [build dir]
# Builds fuzz_ondula with clang in the build dir (default build-fuzz), grows
# a working corpus in fuzz-out/ondula/ from the seed corpus, and exits
# non-zero when the fuzzer finds a fault; the input that caused it is left
# in fuzz-out/ondula/ (copy it into corpus/ so that every build replays it).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
seconds="${1:?usage: run.sh <seconds> [build dir]}"
build="${2:-$repo/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DVELMORA_FUZZ=ON -DVELMORA_WITH_GUI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_ondula -j "$(nproc)" >/dev/null
fuzzer="$(find "$build" -type f -name fuzz_ondula -perm -u+x | head -n 1)"

out="$repo/fuzz-out/ondula"
mkdir -p "$out/corpus"
exec "$fuzzer" "$out/corpus" "$here/corpus" \
  -dict="$here/ondula.dict" -max_len=65536 -timeout=10 -max_total_time="$seconds" \
  -artifact_prefix="$out/" -print_final_stats=1
