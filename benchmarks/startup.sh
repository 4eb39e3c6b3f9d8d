#!/usr/bin/env bash
# Start-up benchmark: time from starting Kov2025 to its main window being
# mapped, against an empty Qt main window started the same way, alternating
# runs on one virtual display with openbox. For each run it prints the wall
# time and the processor time the program had used by the mapping (the
# steadier figure on a busy machine); then the medians and their ratios.
# Usage: benchmarks/startup.sh [BUILD_DIR] (default ./build); RUNS=n (default 21).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
runs="${RUNS:-21}"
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
  kw=() kc=() ew=() ec=()
  for i in $(seq 1 "$runs"); do
    read -r w c < <("$timer" "$kov" 2>/dev/null); kw+=("$w"); kc+=("$c")
    read -r w2 c2 < <("$timer" "$empty" 2>/dev/null); ew+=("$w2"); ec+=("$c2")
    printf "run %2d  Kov2025 %7.1f ms (cpu %6.1f)  empty window %7.1f ms (cpu %6.1f)\n" \
      "$i" "$w" "$c" "$w2" "$c2"
  done
  median() { printf "%s\n" "$@" | sort -g | awk "{a[NR]=\$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}"; }
  ratio() { awk "BEGIN {printf \"%.2f\", $1/$2}"; }
  mkw=$(median "${kw[@]}"); mew=$(median "${ew[@]}")
  mkc=$(median "${kc[@]}"); mec=$(median "${ec[@]}")
  echo "median wall  Kov2025 ${mkw} ms  empty window ${mew} ms  ratio $(ratio "$mkw" "$mew")"
  echo "median cpu   Kov2025 ${mkc} ms  empty window ${mec} ms  ratio $(ratio "$mkc" "$mec")"
' _ "$bench/kov_startup_timer" "$build/src/app/Kov2025" "$bench/kov_empty_window" "$runs"
