#include "command_line.h"

#include <cstdio>
#include <cstring>

namespace kovmdb {

bool parseFileArguments(int argc, char** argv, const char* command, bool jsonAllowed,
                        bool jsonRequired, std::string& file) {
  bool json = false;
  file.clear();
  bool ok = true;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (jsonAllowed && std::strcmp(a, "--json") == 0) {
      json = true;
    } else if (std::strcmp(a, "--") == 0 && i + 1 == argc - 1 && file.empty()) {
      file = argv[++i];
    } else if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "kovmdb %s: opción desconocida: %s\n", command, a);
      ok = false;
    } else if (file.empty()) {
      file = a;
    } else {
      std::fprintf(stderr, "kovmdb %s: sobra el argumento: %s\n", command, a);
      ok = false;
    }
  }
  if (ok && file.empty()) {
    std::fprintf(stderr, "kovmdb %s: falta el archivo de base de datos\n", command);
    ok = false;
  }
  if (ok && jsonRequired && !json) {
    std::fprintf(stderr, "kovmdb %s: solo se admite la salida --json\n", command);
    ok = false;
  }
  if (!ok)
    std::fprintf(stderr, "Uso: kovmdb %s %sARCHIVO\n", command, jsonAllowed ? "--json " : "");
  return ok;
}

int fail(const char* command, const kov::Status& status) {
  std::fprintf(stderr, "kovmdb %s: %s\n", command, status.message().c_str());
  return 1;
}

}  // namespace kovmdb
