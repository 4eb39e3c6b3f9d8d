#!/usr/bin/env bash
# Benchmark: `kovmdb dump --json` of a whole database against `mdb-export` of
# each of its tables (what a user needs with mdbtools to get the same data),
# on the largest Jet fixture. Prints wall times (best and mean of N runs) and
# peak memory. Not a test: it asserts nothing.
#   tests/tools/bench/dump_benchmark.sh [KOVMDB] [FILE] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
kovmdb="${1:-$root/build/tools/kovmdb/kovmdb}"
file="${2:-${KOV_SHARED_DIR:-$root/../shared}/fixtures/jet/reader-V2000-test.mdb}"
runs="${3:-20}"
[[ -x $kovmdb ]] || { echo "no kovmdb at $kovmdb (build the kovmdb target)" >&2; exit 1; }
[[ -f $file ]] || { echo "no fixture at $file" >&2; exit 1; }

mapfile -t tables < <(mdb-tables -1 "$file")

now() { date +%s%N; }
ours() { "$kovmdb" dump --json "$file" >/dev/null; }
theirs() { for t in "${tables[@]}"; do mdb-export "$file" "$t" >/dev/null; done; }

measure() {  # name function
  local name=$1 fn=$2 best=0 total=0 t0 dt
  for ((i = 0; i < runs; ++i)); do
    t0=$(now); $fn; dt=$(($(now) - t0))
    total=$((total + dt))
    if ((best == 0 || dt < best)); then best=$dt; fi
  done
  printf '%-34s best %5d.%02d ms   mean %5d.%02d ms\n' "$name" \
    $((best / 1000000)) $((best / 10000 % 100)) \
    $((total / runs / 1000000)) $((total / runs / 10000 % 100))
}

peak_kb() {  # command...
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

echo "file: $file ($(stat -c %s "$file") bytes, ${#tables[@]} tables), $runs runs each"
measure "kovmdb dump --json (all tables)" ours
measure "mdb-export (each table)" theirs
if [[ -x /usr/bin/time ]]; then
  echo "peak memory: kovmdb $(peak_kb "$kovmdb" dump --json "$file") KB;" \
       "mdb-export (largest of the tables) $(for t in "${tables[@]}"; do peak_kb mdb-export "$file" "$t"; done | sort -n | tail -1) KB"
fi
