#!/usr/bin/env bash
# Start-up of two Kov2025 executables (e.g. a copy of the one before a change
# and the one after it) and the empty window, taken in turn in every round on
# one virtual display with the prefix startup.sh makes. A difference of a
# millisecond or two drowns in the drift of a busy machine between two runs
# of startup.sh; taken in turn, all three see the same drift. Prints, for the
# mapped window and the first drawing, each program's median and lower
# quartile and its ratio to the empty window, and the median of B - A over
# the rounds.
# Usage: benchmarks/startup_pair.sh KOV2025_A KOV2025_B [BUILD_DIR]
# (BUILD_DIR, default ./build, gives the timer and the empty window); RUNS=n
# (default 101).
set -euo pipefail
(( $# == 2 || $# == 3 )) || { echo "uso: $0 KOV2025_A KOV2025_B [BUILD_DIR]" >&2; exit 2; }
here="$(cd "$(dirname "$0")/.." && pwd)"
kov_a="$(realpath "$1")"
kov_b="$(realpath "$2")"
build="$(cd "${3:-$here/build}" && pwd)"
runs="${RUNS:-101}"
cmake --build "$build" --target kov_empty_window kov_startup_timer >/dev/null

bench="$build/tests/launcher/startup-bench"
source "$here/benchmarks/startup/prefix.sh"
new_prefix

WINEPREFIX="$prefix" "$here/tests/support/with-xvfb.sh" bash -c '
  set -euo pipefail
  timer=$1 runs=$2
  shift 2
  names=(A B "empty window")
  # warm the caches; all three must map a window of the one size
  sizes=()
  for p in "$@"; do sizes+=("$("$timer" "$p" 2>&1 >/dev/null)"); done
  if [[ ${sizes[0]} != "${sizes[2]}" || ${sizes[1]} != "${sizes[2]}" ]]; then
    echo "startup_pair.sh: no todos muestran la ventana de la vacía: ${sizes[*]}" >&2
    exit 1
  fi
  declare -a m0 m1 m2 p0 p1 p2
  for i in $(seq 1 "$runs"); do
    for j in 0 1 2; do
      read -r m p <<<"$("$timer" "${@:j+1:1}" 2>/dev/null)"
      eval "m$j+=(\"\$m\") p$j+=(\"\$p\")"
    done
  done
  # quantile Q VALUES...: the value at fraction Q of the sorted values
  quantile() { local q=$1; shift; printf "%s\n" "$@" | sort -g |
    awk -v q="$q" "{a[NR]=\$1} END {i=int(q*(NR-1)+1.5); print a[i]}"; }
  ratio() { awk "BEGIN {printf \"%.2f\", $1/$2}"; }
  for moment in mapped "drawn "; do
    x=$([[ $moment == mapped ]] && echo m || echo p)
    eval "e=(\"\${${x}2[@]}\")"
    emed=$(quantile 0.5 "${e[@]}")
    for j in 0 1 2; do
      eval "v=(\"\${${x}${j}[@]}\")"
      med=$(quantile 0.5 "${v[@]}") lq=$(quantile 0.25 "${v[@]}")
      printf "%s  %-12s median %6.1f ms  lower quartile %6.1f ms  ratio %s\n" \
        "$moment" "${names[j]}" "$med" "$lq" "$(ratio "$med" "$emed")"
    done
    eval "a=(\"\${${x}0[@]}\") b=(\"\${${x}1[@]}\")"
    d=()
    for i in "${!a[@]}"; do d+=("$(awk "BEGIN {print ${b[i]} - ${a[i]}}")"); done
    echo "$moment  B - A        median $(quantile 0.5 "${d[@]}") ms over $runs rounds"
  done
' _ "$bench/kov_startup_timer" "$runs" "$kov_a" "$kov_b" "$bench/kov_empty_window"
