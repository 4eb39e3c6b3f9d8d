#!/usr/bin/env bash
# Start-up benchmark: time from starting Kov2025 to its main window being
# mapped, against an empty Qt main window started the same way, on one
# virtual display with openbox. Prints each run and the medians.
# Usage: benchmarks/startup.sh [BUILD_DIR] (default ./build); RUNS=n (default 15).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
runs="${RUNS:-15}"
cmake --build "$build" --target Kov2025 kov_empty_window kov_startup_timer >/dev/null

bench="$build/tests/launcher/startup-bench"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
# a settings file with both directories: a normal start, not the first one
mkdir -p "$prefix/drive_c/windows" "$prefix/drive_c/KOV/DATOS"
printf '[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n' \
  >"$prefix/drive_c/windows/KOV.Ini"

WINEPREFIX="$prefix" "$here/tests/support/with-xvfb.sh" bash -c '
  set -euo pipefail
  timer=$1 kov=$2 empty=$3 runs=$4
  "$timer" "$kov" >/dev/null; "$timer" "$empty" >/dev/null   # warm the caches
  kov_times=() empty_times=()
  for i in $(seq 1 "$runs"); do
    k=$("$timer" "$kov" 2>/dev/null); e=$("$timer" "$empty" 2>/dev/null)
    kov_times+=("$k"); empty_times+=("$e")
    printf "run %2d  Kov2025 %7.1f ms  empty window %7.1f ms\n" "$i" "$k" "$e"
  done
  median() { printf "%s\n" "$@" | sort -g | awk "{a[NR]=\$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}"; }
  mk=$(median "${kov_times[@]}"); me=$(median "${empty_times[@]}")
  echo "median  Kov2025 ${mk} ms  empty window ${me} ms  ratio $(awk "BEGIN {printf \"%.2f\", $mk/$me}")"
' _ "$bench/kov_startup_timer" "$build/src/app/Kov2025" "$bench/kov_empty_window" "$runs"
