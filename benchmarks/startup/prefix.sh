# Sourced by the start-up benchmarks: make_prefix DIR makes DIR the Wine-style
# prefix they start Kov2025 in. A settings file with both directories gives a
# normal start, not the first one; the drives are laid out as Wine lays them
# out, so C: and the program's folder (Z:) resolve.
make_prefix() {
  mkdir -p "$1/drive_c/windows" "$1/drive_c/KOV/DATOS" "$1/dosdevices"
  ln -s ../drive_c "$1/dosdevices/c:"
  ln -s / "$1/dosdevices/z:"
  printf '[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n' \
    >"$1/drive_c/windows/KOV.Ini"
}
