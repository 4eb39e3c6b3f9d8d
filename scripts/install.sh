#!/usr/bin/env bash
# Installs Kov2025 from this clone for the current user, as the package's
# kov2025-install does: into a folder of the Wine prefix, with a desktop
# entry and its icon.
#
#   scripts/install.sh [CARPETA-WINDOWS]     default C:\KOV\
#   scripts/install.sh --uninstall
#
# Builds only the program (a new build leaves the tests out), installs it
# with the per-user command into a staging folder of the build, and runs
# that command from there.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOV_BUILD_DIR:-$here/build}"

if [[ ${1:-} == --uninstall || ${1:-} == --help || ${1:-} == -h ]]; then
  exec "$here/packaging/kov2025-install" "$@"
fi

KOV_BUILD_DIR=$build "$here/scripts/build.sh" --product Kov2025
stage="$build/stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" --component Kov2025 >/dev/null
exec "$stage/bin/kov2025-install" "$@"
