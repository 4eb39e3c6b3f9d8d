#!/usr/bin/env bash
# Configures and builds into ./build (or KOV_BUILD_DIR), after installing
# what is missing.
#
#   scripts/build.sh                       everything, the tests included
#   scripts/build.sh --product TARGET...   only those targets of the product;
#                                          a new build is configured without
#                                          the tests (KOV_BUILD_TESTS=OFF)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOV_BUILD_DIR:-$here/build}"
if [[ ${1:-} == --product ]]; then
  shift
  (($#)) || { echo "build.sh: --product necesita los objetivos que se compilan" >&2; exit 1; }
  "$here/scripts/setup.sh" --product
  if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKOV_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" -j"$(nproc)" --target "$@"
  exit 0
fi
"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
