#!/usr/bin/env bash
# Start-up benchmark: time from starting Kov2025 to its main window being
# mapped, and to its first drawing into it (what the user sees first),
# against an empty Qt main window started the same way, alternating runs on
# one virtual display with openbox. Prints every run, then for each moment the
# median and the lower quartile of each (the quartile is the steadier figure
# on a busy machine) and their ratios.
# Usage: benchmarks/startup.sh [BUILD_DIR] (default ./build); RUNS=n (default 21).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
runs="${RUNS:-21}"
cmake --build "$build" --target Kov2025 kov_empty_window kov_startup_timer >/dev/null

bench="$build/tests/launcher/startup-bench"
source "$here/benchmarks/startup/prefix.sh"
new_prefix

WINEPREFIX="$prefix" "$here/tests/support/with-xvfb.sh" bash -c '
  set -euo pipefail
  timer=$1 kov=$2 empty=$3 runs=$4
  # warm the caches; both must map a window of the one size (a message box
  # shown instead of the main window would be timed otherwise)
  kw=$("$timer" "$kov" 2>&1 >/dev/null) ew=$("$timer" "$empty" 2>&1 >/dev/null)
  if [[ $kw != "$ew" ]]; then
    echo "startup.sh: Kov2025 ha mostrado otra ventana que la vacía: ${kw:-ninguna} / ${ew:-ninguna}" >&2
    exit 1
  fi
  km=() kp=() em=() ep=()
  for i in $(seq 1 "$runs"); do
    out=$("$timer" "$kov" 2>/dev/null); read -r m p <<<"$out"; km+=("$m") kp+=("$p")
    out=$("$timer" "$empty" 2>/dev/null); read -r m p <<<"$out"; em+=("$m") ep+=("$p")
    printf "run %2d  mapped: Kov2025 %7.1f ms  empty window %7.1f ms   drawn: Kov2025 %7.1f ms  empty window %7.1f ms\n" \
      "$i" "${km[-1]}" "${em[-1]}" "${kp[-1]}" "${ep[-1]}"
  done
  # quantile Q VALUES...: the value at fraction Q of the sorted values
  quantile() { local q=$1; shift; printf "%s\n" "$@" | sort -g |
    awk -v q="$q" "{a[NR]=\$1} END {i=int(q*(NR-1)+1.5); print a[i]}"; }
  ratio() { awk "BEGIN {printf \"%.2f\", $1/$2}"; }
  for moment in mapped "drawn "; do
    if [[ $moment == mapped ]]; then k=("${km[@]}") e=("${em[@]}"); else k=("${kp[@]}") e=("${ep[@]}"); fi
    for q in 0.5 0.25; do
      kq=$(quantile $q "${k[@]}"); eq=$(quantile $q "${e[@]}")
      name=$([[ $q == 0.5 ]] && echo "median        " || echo "lower quartile")
      echo "$moment  $name  Kov2025 ${kq} ms  empty window ${eq} ms  ratio $(ratio "$kq" "$eq")"
    done
  done
' _ "$bench/kov_startup_timer" "$build/src/app/Kov2025" "$bench/kov_empty_window" "$runs"
