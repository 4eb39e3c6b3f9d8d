#!/usr/bin/env bash
# Repair speed and memory: generates Jet 4 databases of about 10 MB and
# 100 MB (a fifth of their rows deleted), gives each one fault that repair
# mends by rewriting the file (a user left in the commit table of page 0),
# and prints the seconds and peak memory (/usr/bin/time -v) of `kovmdb
# repair` on it, of `kovmdb repair` on the healthy file (check only, nothing
# written) and of `cp` + `sync` of the same file.
# Usage: benchmarks/repair.sh [BUILD_DIR] (default ./build); SIZES="10M 100M";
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
# Runs "$@" under /usr/bin/time; sets secs and peak (KiB).
timed() {
  local start
  start=$(now)
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt"
  secs=$(echo "$(now) - $start" | bc)
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
}
for format in ${FORMATS:-4}; do
  # Page size and the offset of commit slot 7 (the last 512 bytes of page 0).
  if [ "$format" = 3 ]; then slot=$((2048 - 512 + 14)); else slot=$((4096 - 512 + 14)); fi
  for size in ${SIZES:-10M 100M}; do
    rm -f "$work"/*.mdb
    "$jetgen" "$work/g.mdb" --format "$format" --size "$size" --deleted 0.2 >/dev/null
    bytes=$(stat -c %s "$work/g.mdb")
    start=$(now)
    cp "$work/g.mdb" "$work/copia.mdb" && sync "$work/copia.mdb"
    copy=$(echo "$(now) - $start" | bc)
    timed "$kovmdb" repair "$work/g.mdb"
    healthy=$secs healthyPeak=$peak
    printf '\x03' | dd of="$work/g.mdb" bs=1 seek="$slot" conv=notrunc status=none
    timed "$kovmdb" repair "$work/g.mdb"
    printf 'Jet %s, %s (%d bytes -> %d): reparar %.3f s (%d KiB máx.), sana (sólo comprobar) %.3f s (%d KiB máx.), cp + sync %.3f s (%.1fx)\n' \
      "$format" "$size" "$bytes" "$(stat -c %s "$work/g.mdb")" "$secs" "$peak" "$healthy" \
      "$healthyPeak" "$copy" "$(echo "$secs / $copy" | bc -l)"
  done
done
