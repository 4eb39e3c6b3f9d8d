# Sourced by the start-up benchmarks: new_prefix sets `prefix` to a new
# temporary folder, removed when the script ends, made the Wine-style prefix
# they start Kov2025 in. A settings file with both directories gives a normal
# start, not the first one; the drives are laid out as Wine lays them out, so
# C: and the program's folder (Z:) resolve.
new_prefix() {
  prefix="$(mktemp -d)"
  trap 'rm -rf "$prefix"' EXIT
  mkdir -p "$prefix/drive_c/windows" "$prefix/drive_c/KOV/DATOS" "$prefix/dosdevices"
  ln -s ../drive_c "$prefix/dosdevices/c:"
  ln -s / "$prefix/dosdevices/z:"
  printf '[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n' \
    >"$prefix/drive_c/windows/KOV.Ini"
}
