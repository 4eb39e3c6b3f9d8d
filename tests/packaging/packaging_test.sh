#!/usr/bin/env bash
# What the installation adds to the programs, from the build as it is: the
# manual pages (man reports nothing about them, in a UTF-8 locale and in the
# C locale, their whatis line is read, they carry the project's version and
# kovmdb's page names every command its completion offers) and kovmdb's bash
# completion (commands, options, and only .mdb files in any case, with
# folders, where a database is expected).
#
#   packaging_test.sh SOURCE-DIR BUILD-DIR
set -u
source_dir=${1:?falta la carpeta de las fuentes}
build=${2:?falta la carpeta de compilación}
work=$(mktemp -d "${TMPDIR:-/tmp}/kov-packaging-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FALLO: $*"
  failures=$((failures + 1))
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "sin versión del proyecto en $build/CMakeCache.txt"

# ---- Manual pages ------------------------------------------------------------

declare -A whatis=(
  [kovmdb]="kovmdb - comprueba, repara, compacta y muestra bases de datos Jet (.MDB)"
  [Kov2025]="Kov2025 - ventana de inicio de ORBANTE 2025"
  [kov2025-install]="kov2025-install - instala Kov2025 para el usuario junto a los programas de ORBANTE 2025"
)
for name in "${!whatis[@]}"; do
  page=$build/packaging/man/$name.1
  if [[ ! -f $page ]]; then
    fail "no se ha generado $page"
    continue
  fi
  for locale in C.UTF-8 C; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/$name.txt")
    [[ -z $warnings ]] || fail "man --warnings en $locale, $name.1: $warnings"
  done
  got=$(lexgrog "$page" 2>&1)
  [[ $got == "$page: \"${whatis[$name]}\"" ]] || fail "línea whatis de $name.1: $got"
  grep -q "Kov2025 $version" "$work/$name.txt" || fail "$name.1 no lleva la versión $version"
done

# ---- Completion ----------------------------------------------------------------

mkdir -p "$work/aqui/carpeta"
cd "$work/aqui" || exit 1
touch A.MDB b.mdb "c d.Mdb" notas.txt carpeta/D.mdb carpeta/e.txt
# shellcheck source=../support/completions.sh
source "$source_dir/tests/support/completions.sh"
# shellcheck source=../../packaging/bash-completion/kovmdb
source "$source_dir/packaging/bash-completion/kovmdb"
databases=$'A.MDB\nb.mdb\nc d.Mdb\ncarpeta'
while IFS='|' read -r line expected; do
  expected=${expected//;/$'\n'}
  [[ $expected == DATABASES ]] && expected=$databases
  [[ $expected == --json+DATABASES ]] && expected=$'--json\n'$databases
  got=$(completions "$line")
  [[ $got == "$expected" ]] || fail "«$line»: se esperaba «${expected//$'\n'/ }», sale «${got//$'\n'/ }»"
done <<'CASES'
kovmdb |--help;--version;check;compact;create;dump;info;maintain;repair
kovmdb c|check;compact;create
kovmdb --v|--version
kovmdb compact |DATABASES
kovmdb compact A.MDB |DATABASES
kovmdb compact A.MDB b.mdb |--password-file
kovmdb compact --password-file |A.MDB;b.mdb;c d.Mdb;carpeta;notas.txt
kovmdb compact --password-file notas.txt A.MDB |DATABASES
kovmdb compact --password-file notas.txt A.MDB b.mdb |
kovmdb compact -|--password-file
kovmdb info |--json+DATABASES
kovmdb info --json |DATABASES
kovmdb info --json A.MDB |
kovmdb dump A.MDB |--json
kovmdb check |DATABASES
kovmdb check carpeta/|carpeta/D.mdb
kovmdb check A.MDB |
kovmdb repair -|
kovmdb create c|c d.Mdb;carpeta
kovmdb create nueva.mdb |--password-file
kovmdb maintain |DATABASES
kovmdb maintain A.MDB b.mdb |DATABASES
kovmdb maintain --|--password-file
kovmdb desconocida |
CASES

# every command the completion offers is in kovmdb's manual page
for command in check compact create dump info maintain repair; do
  grep -q "^\.B kovmdb $command\$" "$build/packaging/man/kovmdb.1" ||
    fail "kovmdb.1 no tiene la orden $command en su sinopsis"
done

if ((failures)); then
  echo "$failures comprobaciones han fallado"
  exit 1
fi
echo "packaging_test: todo correcto"
