#!/usr/bin/env bash
# Writing speed of the Jet writer: generates databases of about 10 MB and
# 100 MB (Jet 4 and Jet 3) with the test generator and prints its own timing
# (rows, pages, MB, seconds, MB/s) for each, with `cp` + `sync` of the same
# file for comparison.
# Usage: benchmarks/jetgen.sh [BUILD_DIR] (default ./build); SIZES="10M 100M".
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
cmake --build "$build" --target jetgen >/dev/null
jetgen="$build/tests/tools/jetgen/jetgen"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for format in 4 3; do
  for size in ${SIZES:-10M 100M}; do
    rm -f "$work/g.mdb" "$work/copia.mdb"
    printf 'Jet %s, %s: ' "$format" "$size"
    "$jetgen" "$work/g.mdb" --format "$format" --size "$size" --deleted 0.2
    start=$(date +%s.%N)
    cp "$work/g.mdb" "$work/copia.mdb" && sync "$work/copia.mdb"
    end=$(date +%s.%N)
    printf '  cp + sync del mismo archivo: %.3f s\n' "$(echo "$end - $start" | bc)"
  done
done
