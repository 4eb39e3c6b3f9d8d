#include <cstdio>

#include "commands.h"

int kovmdbCreate(int, char**) {
  std::fputs("kovmdb: la orden create aún no está disponible\n", stderr);
  return 1;
}
