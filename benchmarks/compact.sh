#!/usr/bin/env bash
# Compaction speed and memory: generates Jet 4 databases of about 10 MB,
# 100 MB and 1 GB (a fifth of their rows deleted) and prints, for each, the
# seconds and peak memory of `kovmdb compact` (/usr/bin/time -v) against
# `cp` + `sync` of the same file, and the seconds per MB (linear growth keeps
# it flat). Each figure is the median of RUNS measures, the two taken in turn
# (the time of `sync` varies from one moment to the next on a shared disk).
# Needs about 3.5 times the largest size free in TMPDIR; the files are
# removed at the end.
# The peak at 1 GB and more is where compaction's two memory choices show:
# the writer holds 6 MB of index entries before spilling them (12 MB took a
# 1.9 GB Jet 4 file to 67 MB once, beside the check; 6 MB: 56-59 MB), and the
# check returns its memory to the system as it ends (malloc_trim; without it
# the same file peaked at 66-67 MB).
# Usage: benchmarks/compact.sh [BUILD_DIR] (default ./build);
# SIZES="10M 100M 1G"; FORMATS="4 3"; RUNS=5.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
cmake --build "$build" --target jetgen kovmdb >/dev/null
jetgen="$build/tests/tools/jetgen/jetgen"
kovmdb="$build/tools/kovmdb/kovmdb"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sizes="${SIZES:-10M 100M 1G}"
largest=$(for s in $sizes; do numfmt --from=iec "$s"; done | sort -n | tail -1)
free=$(df --output=avail -B1 "$work" | tail -1)
if (( free < largest * 7 / 2 )); then
  echo "compact.sh: hacen falta $(numfmt --to=iec $((largest * 7 / 2))) libres en $work" >&2
  exit 1
fi
now() { date +%s.%N; }
median() { printf "%s\n" "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
runs="${RUNS:-5}"
for format in ${FORMATS:-4}; do
  for size in $sizes; do
    rm -f "$work/g.mdb" "$work/c.mdb" "$work/copia.mdb"
    "$jetgen" "$work/g.mdb" --format "$format" --size "$size" --deleted 0.2 >/dev/null
    bytes=$(stat -c %s "$work/g.mdb")
    copies=() compactions=() peaks=()
    for _ in $(seq 1 "$runs"); do
      rm -f "$work/c.mdb" "$work/copia.mdb"
      # Each measure starts with nothing left to write back (the generated
      # file, the previous copy), so that neither pays for the other's disk.
      sync
      start=$(now)
      cp "$work/g.mdb" "$work/copia.mdb" && sync "$work/copia.mdb"
      copies+=("$(echo "$(now) - $start" | bc)")
      sync
      start=$(now)
      /usr/bin/time -v "$kovmdb" compact "$work/g.mdb" "$work/c.mdb" 2>"$work/time.txt"
      compactions+=("$(echo "$(now) - $start" | bc)")
      peaks+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")")
    done
    copy=$(median "${copies[@]}") compact=$(median "${compactions[@]}") peak=$(median "${peaks[@]}")
    printf 'Jet %s, %s (%d bytes -> %d): compactar %.3f s (%.4f s/MB), cp + sync %.3f s (%.1fx), memoria máxima %d KiB (mediana de %d)\n' \
      "$format" "$size" "$bytes" "$(stat -c %s "$work/c.mdb")" "$compact" \
      "$(echo "$compact * 1048576 / $bytes" | bc -l)" "$copy" \
      "$(echo "$compact / $copy" | bc -l)" "$peak" "$runs"
  done
done
