#!/usr/bin/env bash
# Builds the libFuzzer target with clang in its own build folder and fuzzes
# the Jet engine, seeded with the Jet fixtures and the saved finds.
#   tests/platform/jet/fuzz/run.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../../.." && pwd)"
seconds="${1:-600}"
shift || true
build="$root/build-fuzz"
shared="${KOV_SHARED_DIR:-$root/../shared}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target jet_fuzz -j2

corpus="$build/corpus"
mkdir -p "$corpus" "$build/artifacts"
seeds=("$here/finds")
[[ -d "$shared/fixtures/jet" ]] && seeds+=("$shared/fixtures/jet")

cd "$build"
exec ./jet_fuzz "$corpus" "${seeds[@]}" -max_total_time="$seconds" -max_len=400000 \
  -rss_limit_mb=2048 -timeout=30 -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$@"
