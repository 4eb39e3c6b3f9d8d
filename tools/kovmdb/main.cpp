// kovmdb: command-line front of the Jet engine for administrators.
//   kovmdb info --json FILE | dump --json FILE | check FILE | create ... | compact SRC DST | repair FILE
#include <csignal>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "kov_version.h"

namespace {

void usage() {
  std::fputs(
      "Uso: kovmdb ORDEN [opciones] ARCHIVO\n"
      "Órdenes:\n"
      "  info --json ARCHIVO   formato, páginas, contraseña y tablas de la base de datos\n"
      "  dump --json ARCHIVO   tablas y filas de la base de datos en JSON\n"
      "  check ARCHIVO         comprueba la estructura; una línea por fallo\n"
      "  create ...            crea una base de datos vacía\n"
      "  compact ORIGEN DESTINO [--password-file F]\n"
      "                        escribe en DESTINO una copia compactada y comprobada\n"
      "  repair ARCHIVO        repara ARCHIVO en su sitio, si tiene daños que se pueden\n"
      "                        reparar sin perder datos\n"
      "  maintain [--password-file F] ARCHIVO...\n"
      "                        repara, compacta y sustituye cada base de datos en su sitio\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit (ulimit -f) a write fails with EFBIG, reported and
  // cleaned up like a full disk, instead of the signal ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2) {
    usage();
    return 1;
  }
  const char* command = argv[1];
  struct Entry {
    const char* name;
    int (*run)(int, char**);
  };
  static const Entry kCommands[] = {
      {"info", kovmdbInfo},         {"dump", kovmdbDump},       {"check", kovmdbCheck},
      {"create", kovmdbCreate},     {"compact", kovmdbCompact}, {"repair", kovmdbRepair},
      {"maintain", kovmdbMaintain},
  };
  for (const auto& c : kCommands)
    if (std::strcmp(command, c.name) == 0) return c.run(argc - 2, argv + 2);
  if (std::strcmp(command, "--version") == 0) {
    std::printf("kovmdb %s\n", KOV_VERSION);
    if (std::fflush(stdout) == 0) return 0;
    std::fputs("kovmdb: no se puede escribir la salida\n", stderr);
    return 1;
  }
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
    usage();
    return 0;
  }
  std::fprintf(stderr, "kovmdb: orden desconocida: %s\n", command);
  usage();
  return 1;
}
