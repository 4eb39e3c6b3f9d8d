// kovmdb check FILE: one line per structural fault; exit 1 when there is any.
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"

int kovmdbCheck(int argc, char** argv) {
  std::string file;
  if (!kovmdb::parseFileArguments(argc, argv, "check", false, false, file)) return 1;
  std::fputs("kovmdb check: aún no disponible\n", stderr);
  return 1;
}
