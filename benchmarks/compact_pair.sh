#!/usr/bin/env bash
# Compaction time of two builds on the same files, alternated: generates each
# size and format once (a fifth of the rows deleted), then compacts it with
# build A and build B in turn, ROUNDS times, and prints each build's median
# seconds and median peak memory. For before/after comparisons on one
# machine; the files are removed at the end.
# Usage: benchmarks/compact_pair.sh BUILD_A BUILD_B
# SIZES="100M 1G"; FORMATS="4 3"; ROUNDS=9.
set -euo pipefail
(( $# == 2 )) || { echo "uso: $0 BUILD_A BUILD_B" >&2; exit 2; }
a="$(cd "$1" && pwd)"
b="$(cd "$2" && pwd)"
for build in "$a" "$b"; do cmake --build "$build" --target jetgen kovmdb >/dev/null; done
jetgen="$a/tests/tools/jetgen/jetgen"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for format in ${FORMATS:-4 3}; do
  for size in ${SIZES:-100M 1G}; do
    rm -f "$work"/*.mdb "$work"/*.txt
    "$jetgen" "$work/g.mdb" --format "$format" --size "$size" --deleted 0.2 >/dev/null
    for ((r = 0; r < ${ROUNDS:-9}; r++)); do
      for side in a b; do
        kovmdb="${!side}/tools/kovmdb/kovmdb"
        rm -f "$work/c.mdb"
        sync
        start=$(now)
        /usr/bin/time -v "$kovmdb" compact "$work/g.mdb" "$work/c.mdb" 2>"$work/time.txt"
        echo "$(now) - $start" | bc >>"$work/$side.seconds.txt"
        awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt" >>"$work/$side.peak.txt"
      done
    done
    printf 'Jet %s, %s: A %.3f s, %d KiB; B %.3f s, %d KiB (mediana de %d)\n' "$format" "$size" \
      "$(median <"$work/a.seconds.txt")" "$(median <"$work/a.peak.txt")" \
      "$(median <"$work/b.seconds.txt")" "$(median <"$work/b.peak.txt")" "${ROUNDS:-9}"
  done
done
