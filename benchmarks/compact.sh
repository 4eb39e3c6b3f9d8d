#!/usr/bin/env bash
# Compaction speed and memory: generates Jet 4 databases of about 10 MB and
# 100 MB (a fifth of their rows deleted) and prints, for each, the seconds
# and peak memory of `kovmdb compact` (/usr/bin/time -v) against `cp` + `sync`
# of the same file.
# Usage: benchmarks/compact.sh [BUILD_DIR] (default ./build); SIZES="10M 100M";
# FORMATS="4 3".
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
cmake --build "$build" --target jetgen kovmdb >/dev/null
jetgen="$build/tests/tools/jetgen/jetgen"
kovmdb="$build/tools/kovmdb/kovmdb"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
for format in ${FORMATS:-4}; do
  for size in ${SIZES:-10M 100M}; do
    rm -f "$work/g.mdb" "$work/c.mdb" "$work/copia.mdb"
    "$jetgen" "$work/g.mdb" --format "$format" --size "$size" --deleted 0.2 >/dev/null
    bytes=$(stat -c %s "$work/g.mdb")
    start=$(now)
    cp "$work/g.mdb" "$work/copia.mdb" && sync "$work/copia.mdb"
    copy=$(echo "$(now) - $start" | bc)
    start=$(now)
    /usr/bin/time -v "$kovmdb" compact "$work/g.mdb" "$work/c.mdb" 2>"$work/time.txt"
    compact=$(echo "$(now) - $start" | bc)
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    printf 'Jet %s, %s (%d bytes -> %d): compactar %.3f s, cp + sync %.3f s (%.1fx), memoria máxima %d KiB\n' \
      "$format" "$size" "$bytes" "$(stat -c %s "$work/c.mdb")" "$compact" "$copy" \
      "$(echo "$compact / $copy" | bc -l)" "$peak"
  done
done
