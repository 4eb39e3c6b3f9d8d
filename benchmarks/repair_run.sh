#!/usr/bin/env bash
# Seconds per database of the repair dialog's run over the real engine: every
# Jet fixture in ../shared/fixtures/jet, then generated Jet 4 databases of the
# sizes given (MB, a fifth of their rows deleted), each as GEN25.MDB.
# Usage: benchmarks/repair_run.sh [BUILD_DIR] (default ./build); SIZES="10 100".
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
cmake --build "$build" --target repair_run_timing >/dev/null
# shellcheck disable=SC2086
"$build/tests/repair/repair_run_timing" "$here/../shared/fixtures/jet" ${SIZES:-10 100}
