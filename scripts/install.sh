#!/usr/bin/env bash
# Installs Kov2025 beside the suite's programs, in a folder of the Wine
# prefix, with a desktop entry and its icon for the current user.
#
#   scripts/install.sh [CARPETA-WINDOWS]     default C:\KOV\
#   scripts/install.sh --uninstall
#
# The prefix is the folder named by WINEPREFIX, else ~/.wine; when it does not
# exist its minimal layout is made, as the program itself does. The program
# is built first when the build has no copy of it. Installing again replaces
# the previous installation; --uninstall removes exactly what was installed
# (folders it made only while they are still empty).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOV_BUILD_DIR:-$here/build}"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
record="$data_home/kov2025/instalacion.txt"
sizes=(16 24 32 48 64 128 256)

fail() {
  echo "install.sh: $*" >&2
  exit 1
}

# ---- What an installation leaves, one line each: "KIND PATH", KIND one of
# file, link, dir, or prefix (a prefix this script made) -----------------------

installed=()
note() { installed+=("$1 $2"); }

# Makes `dir` and the parents it lacks, noting each one made.
make_dir() {
  local dir=$1 missing=()
  while [[ ! -e $dir && $dir != / ]]; do
    missing=("$dir" "${missing[@]}")
    dir=$(dirname "$dir")
  done
  for dir in "${missing[@]}"; do
    mkdir "$dir"
    note dir "$dir"
  done
}

uninstall() {
  [[ -f $record ]] || return 0
  local kind path lines=() prefix="" keep_links=0
  mapfile -t lines <"$record"
  # files first, then the drive links of a prefix made here (only when it
  # holds nothing else by then: one the suite has used keeps its drives),
  # then folders from the deepest (the reverse of their making), each only
  # while empty
  for line in "${lines[@]}"; do
    kind=${line%% *} path=${line#* }
    case $kind in
      file) rm -f -- "$path" ;;
      prefix) prefix=$path ;;
    esac
  done
  if [[ -n $prefix && -n $(find "$prefix" -mindepth 1 ! -type d \
    ! -path "$prefix/dosdevices/c:" ! -path "$prefix/dosdevices/z:" -print -quit) ]]; then
    keep_links=1
  fi
  for line in "${lines[@]}"; do
    kind=${line%% *} path=${line#* }
    if [[ $kind == link && $keep_links == 0 && -L $path ]]; then rm -f -- "$path"; fi
  done
  rm -f -- "$record"
  for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
    kind=${lines[i]%% *} path=${lines[i]#* }
    if [[ $kind == dir ]]; then rmdir -- "$path" 2>/dev/null || true; fi
  done
  rmdir -- "$(dirname "$record")" 2>/dev/null || true
  refresh_caches
}

# A user's icon cache, where there is one, must know of the icon (or of its
# going); none is made where there was none.
refresh_caches() {
  local cache="$data_home/icons/hicolor/icon-theme.cache"
  if [[ -f $cache ]] && command -v gtk-update-icon-cache >/dev/null; then
    gtk-update-icon-cache -q -t "$data_home/icons/hicolor" 2>/dev/null || true
  fi
}

# ---- Windows paths over the prefix -----------------------------------------

# Sets `resolved` to the host folder of Windows folder `$1` in prefix `$2`:
# each component is an existing entry whose name matches regardless of case
# (the exact spelling first), or is made as written.
# Refuses what cannot name a folder of the prefix, before anything changes:
# sets `drive` and `parts`.
check_folder() {
  local windows=$1 prefix=$2 rest part
  [[ $windows =~ ^([A-Za-z]):(\\.*)?$ ]] || fail "«$windows» no es una carpeta de Windows (por ejemplo C:\\KOV\\)"
  drive=${BASH_REMATCH[1],,}
  rest=${BASH_REMATCH[2]:-}
  if [[ -e $prefix ]]; then
    [[ -d $prefix/dosdevices/$drive: ]] || fail "la unidad ${drive^^}: no existe en el prefijo $prefix"
  elif [[ $drive != c && $drive != z ]]; then
    fail "la unidad ${drive^^}: no existe en un prefijo nuevo (solo C: y Z:)"
  fi
  # shellcheck disable=SC2141 # components are split at each backslash
  IFS=$'\\' read -r -a parts <<<"$rest"
  for part in "${parts[@]}"; do
    [[ $part == . || $part == .. ]] && fail "«$windows»: la carpeta no puede contener «$part»"
  done
  return 0
}

host_folder() {
  local windows=$1 prefix=$2 dir part entry name found
  check_folder "$windows" "$prefix"
  dir=$(cd "$prefix/dosdevices/$drive:" && pwd -P)
  for part in "${parts[@]}"; do
    [[ -z $part ]] && continue
    found=""
    if [[ -e $dir/$part ]]; then
      found="$dir/$part"
    else
      for entry in "$dir"/* "$dir"/.[!.]*; do
        name=${entry##*/}
        if [[ -e $entry && ${name,,} == "${part,,}" ]]; then
          found=$entry
          break
        fi
      done
    fi
    if [[ -z $found ]]; then
      make_dir "$dir/$part"
      found="$dir/$part"
    fi
    [[ -d $found ]] || fail "«$windows»: $found no es una carpeta"
    dir=$found
  done
  resolved=$dir
}

# ---- The desktop entry -------------------------------------------------------

# One argument of an Exec line: quoted when it needs it, with the escapes of
# the desktop entry format (inside quotes \" \` \$ \\, then every \ doubled
# as in any string value; % as %%).
exec_arg() {
  local arg=$1
  arg=${arg//%/%%}
  if [[ $arg =~ [[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`] ]]; then
    arg=${arg//\\/\\\\}
    arg=${arg//\"/\\\"}
    arg=${arg//\`/\\\`}
    arg=${arg//\$/\\\$}
    arg="\"$arg\""
    arg=${arg//\\/\\\\}
  fi
  printf '%s' "$arg"
}

write_desktop_entry() {
  local file=$1 prefix=$2 program=$3
  cat >"$file" <<EOF
[Desktop Entry]
Type=Application
Version=1.0
Name=ORBANTE 2025
GenericName=Inicio de ORBANTE 2025
Comment=Inicia los programas de ORBANTE 2025, cambia sus directorios y repara sus bases de datos
Keywords=ORBANTE;Kov2025;renta;sociedades;facturación;contabilidad;
Icon=kov2025
Exec=env $(exec_arg "WINEPREFIX=$prefix") $(exec_arg "$program")
Terminal=false
Categories=Office;Finance;
StartupWMClass=Kov2025
EOF
}

# ---- Main --------------------------------------------------------------------

if [[ ${1:-} == --uninstall ]]; then
  (($# == 1)) || fail "uso: install.sh --uninstall"
  uninstall
  echo "Kov2025 desinstalado."
  exit 0
fi
(($# <= 1)) || fail "uso: install.sh [CARPETA-WINDOWS] | --uninstall"
folder=${1:-$'C:\\KOV\\'}

program="$build/src/app/Kov2025"
if [[ ! -x $program ]]; then
  if [[ -f $build/build.ninja ]]; then
    cmake --build "$build" --target Kov2025
  else
    "$here/scripts/build.sh"
  fi
fi
[[ -x $program ]] || fail "no se ha podido compilar $program"

prefix=${WINEPREFIX:-$HOME/.wine}
[[ $prefix == /* ]] || prefix="$PWD/$prefix"
[[ ! -e $prefix || -d $prefix ]] || fail "el prefijo $prefix no es una carpeta"
check_folder "$folder" "$prefix"
uninstall  # the previous installation, if any

if [[ ! -e $prefix ]]; then
  make_dir "$prefix"
  note prefix "$prefix"
  make_dir "$prefix/drive_c/windows"
  make_dir "$prefix/dosdevices"
  ln -s ../drive_c "$prefix/dosdevices/c:" && note link "$prefix/dosdevices/c:"
  ln -s / "$prefix/dosdevices/z:" && note link "$prefix/dosdevices/z:"
fi

host_folder "$folder" "$prefix"
target=$resolved

# the executable, replaced at once (a running copy keeps its old file)
tmp="$target/.Kov2025.$$"
cp -- "$program" "$tmp"
chmod 755 "$tmp"
mv -f -- "$tmp" "$target/Kov2025"
note file "$target/Kov2025"

for size in "${sizes[@]}"; do
  dir="$data_home/icons/hicolor/${size}x${size}/apps"
  make_dir "$dir"
  install -m 644 "$here/packaging/icons/kov2025-$size.png" "$dir/kov2025.png"
  note file "$dir/kov2025.png"
done

make_dir "$data_home/applications"
write_desktop_entry "$data_home/applications/kov2025.desktop" "$prefix" "$target/Kov2025"
note file "$data_home/applications/kov2025.desktop"

make_dir "$(dirname "$record")"
printf '%s\n' "${installed[@]}" >"$record"
refresh_caches

echo "Kov2025 instalado en $folder ($target)"
echo "Entrada de escritorio: $data_home/applications/kov2025.desktop"
