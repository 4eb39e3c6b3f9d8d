#!/usr/bin/env bash
# Where compaction's time goes: generates one database (a fifth of its rows
# deleted), compacts it under `perf record` and prints the share of each
# thread and the functions with the most samples, overall and in the main
# thread (the copy and the rows' verification; the others are the check, the
# write-behind and the entries' verification). Needs perf.
# Usage: benchmarks/compact_profile.sh [BUILD_DIR] (default ./build);
# SIZE=100M; FORMAT=4; TOP=25.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
command -v perf >/dev/null || { echo "compact_profile.sh: hace falta perf" >&2; exit 1; }
cmake --build "$build" --target jetgen kovmdb >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tests/tools/jetgen/jetgen" "$work/g.mdb" --format "${FORMAT:-4}" --size "${SIZE:-100M}" \
  --deleted 0.2 >/dev/null
sync
perf record -q -F 2000 -o "$work/perf.data" "$build/tools/kovmdb/kovmdb" compact "$work/g.mdb" \
  "$work/c.mdb" >/dev/null 2>&1
top="${TOP:-25}"
echo "== muestras por hilo"
perf script -i "$work/perf.data" -F tid 2>/dev/null | sort | uniq -c | sort -rn |
  awk '{s[NR] = $1; t += $1} END {for (i = 1; i <= NR; i++) printf "%5.1f %%\n", 100 * s[i] / t}'
echo "== funciones (todos los hilos)"
perf report -i "$work/perf.data" --no-children --sort dso,sym --stdio 2>/dev/null |
  grep '%' | awk -v top="$top" 'NR <= top' | cut -c1-150
main=$(perf script -i "$work/perf.data" -F tid 2>/dev/null | sort | uniq -c | sort -rn |
  awk 'NR == 1 {print $2}')
echo "== funciones (hilo principal; porcentajes del total)"
perf report -i "$work/perf.data" --no-children --sort pid,dso,sym --stdio 2>/dev/null |
  grep "%  *$main:" | awk -v top="$top" 'NR <= top' | cut -c1-150
