/*
 * Helpers shared by kovmdb's subcommands. parseFileArguments reduces the arguments to one file
 * name and an optional --json flag. fail turns a Status into a message on stderr and exit code 1.
 * writeWhole stages a command's output in a temporary file so nothing reaches stdout unless the
 * whole write succeeded.
 */
#include "command_line.h"

#include <cstdio>
#include <cerrno>
#include <cstring>

#include "platform/jet/read/page_file.h"

namespace kovmdb {

bool parseFileArguments(int argc, char** argv, const char* command, bool jsonAllowed,
                        bool jsonRequired, std::string& file) {
  bool json = false;
  bool named = false;  // an empty name counts: the engine says it names no file
  file.clear();
  bool ok = true;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (jsonAllowed && std::strcmp(a, "--json") == 0) {
      json = true;
    } else if (std::strcmp(a, "--") == 0 && i + 1 == argc - 1 && !named) {
      // Reached only when "--" is the next-to-last argument and no file is named yet, so "-- -x"
      // names the file "-x"; in any other position "--" falls to the unknown-option branch.
      file = argv[++i];
      named = true;
    } else if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "kovmdb %s: opción desconocida: %s\n", command, a);
      ok = false;
    } else if (!named) {
      file = a;
      named = true;
    } else {
      std::fprintf(stderr, "kovmdb %s: sobra el argumento: %s\n", command, a);
      ok = false;
    }
  }
  if (ok && !named) {
    std::fprintf(stderr, "kovmdb %s: falta el archivo de base de datos\n", command);
    ok = false;
  }
  if (ok && jsonRequired && !json) {
    std::fprintf(stderr, "kovmdb %s: solo se admite la salida --json\n", command);
    ok = false;
  }
  // Every fault is reported first, then the usage line is printed once.
  if (!ok)
    std::fprintf(stderr, "Uso: kovmdb %s %sARCHIVO\n", command, jsonAllowed ? "--json " : "");
  return ok;
}

int fail(const char* command, const kov::Status& status, const kov::jet::TableNames& names) {
  std::fprintf(stderr, "kovmdb %s: %s\n", command, kov::jet::describeStatus(status, names).c_str());
  return 1;
}

kov::Status writeWhole(const std::function<kov::Status(std::FILE*)>& write) {
  std::FILE* temp = std::tmpfile();
  if (!temp) return kov::jet::systemError(errno, kov::FileOperation::kFile, "No se puede crear un archivo temporal");
  kov::Status s = write(temp);
  // ferror also catches write errors that `write` itself did not report.
  if (s.ok() && (std::fflush(temp) != 0 || std::ferror(temp)))
    s = kov::jet::systemError(errno, kov::FileOperation::kFile, "No se puede escribir el archivo temporal");
  if (s.ok()) {
    std::rewind(temp);
    char buf[1 << 16];
    std::size_t n;
    // A short fwrite ends the copy, and the error flag it leaves on stdout then fails the
    // ferror(stdout) check below.
    while ((n = std::fread(buf, 1, sizeof buf, temp)) > 0)
      if (std::fwrite(buf, 1, n, stdout) != n) break;
    if (std::ferror(temp))
      s = kov::jet::systemError(errno, kov::FileOperation::kFile, "No se puede leer el archivo temporal");
    else if (std::fflush(stdout) != 0 || std::ferror(stdout))
      s = kov::jet::systemError(errno, kov::FileOperation::kFile, "No se puede escribir la salida");
  }
  std::fclose(temp);
  return s;
}

}  // namespace kovmdb
