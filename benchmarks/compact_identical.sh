#!/usr/bin/env bash
# Whether two builds compact to the same bytes: every fixture database (a
# copy of it) and generated Jet 3 and Jet 4 files of SIZE (default 10M),
# compacted by build A and by build B, then compared. Prints one line per
# file and exits 1 when any pair differs or only one build compacts it.
# Usage: benchmarks/compact_identical.sh BUILD_A BUILD_B; SIZE=10M.
set -euo pipefail
(( $# == 2 )) || { echo "uso: $0 BUILD_A BUILD_B" >&2; exit 2; }
here="$(cd "$(dirname "$0")/.." && pwd)"
a="$(cd "$1" && pwd)"
b="$(cd "$2" && pwd)"
for build in "$a" "$b"; do cmake --build "$build" --target jetgen kovmdb >/dev/null; done
fixtures="${KOV_SHARED_DIR:-$here/../shared}/fixtures/jet"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for format in 3 4; do
  "$a/tests/tools/jetgen/jetgen" "$work/jetgen-$format.mdb" --format "$format" \
    --size "${SIZE:-10M}" --deleted 0.2 >/dev/null
done
printf 'password' >"$work/password"  # the fixture with a password
status=0
for source in "$fixtures"/*.mdb "$work"/jetgen-*.mdb; do
  name="$(basename "$source")"
  results=()
  for side in a b; do
    cp "$source" "$work/source.mdb"
    if "${!side}/tools/kovmdb/kovmdb" compact --password-file "$work/password" "$work/source.mdb" "$work/$side.mdb" >/dev/null 2>&1; then
      results+=(ok)
    else
      results+=(no)
    fi
    rm -f "$work/source.mdb"
  done
  if [[ ${results[0]} == no && ${results[1]} == no ]]; then
    echo "$name: ninguna de las dos lo compacta"
  elif [[ ${results[0]} != "${results[1]}" ]]; then
    echo "$name: solo una lo compacta (A ${results[0]}, B ${results[1]})"; status=1
  elif cmp -s "$work/a.mdb" "$work/b.mdb"; then
    echo "$name: idénticos ($(stat -c %s "$work/a.mdb") bytes)"
  else
    echo "$name: DIFIEREN"; status=1
  fi
  rm -f "$work/a.mdb" "$work/b.mdb"
done
exit "$status"
