// kovmdb create FILE [--password-file F]: writes a new, empty Jet 4 database
// with the general sort order. The password, when wanted, is the one line of
// file F (never a command-line argument, which other users can see).
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "password_file.h"
#include "platform/jet/write/create.h"

namespace {

constexpr char kUsage[] = "uso: kovmdb create ARCHIVO [--password-file FICHERO]\n";

void fail(const std::string& message) {
  std::fprintf(stderr, "kovmdb: %s\n", message.c_str());
}

}  // namespace

int kovmdbCreate(int argc, char** argv) {
  const char* file = nullptr;
  const char* passwordFile = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--password-file") == 0 && i + 1 < argc && !passwordFile) {
      passwordFile = argv[++i];
    } else if (argv[i][0] != '-' && !file) {
      file = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  if (!file) {
    std::fputs(kUsage, stderr);
    return 1;
  }

  kov::jet::DatabaseLocale locale;  // general sort order, code page 1252
  if (passwordFile) {
    auto password = kovmdb::readPasswordFile(passwordFile);
    if (!password.ok()) {
      fail(password.status().message());
      return 1;
    }
    locale.password = std::move(*password);
  }
  kov::Status created = kov::jet::createDatabase(file, locale);
  if (!created.ok()) {
    fail(created.message());
    return 1;
  }
  std::printf("Base de datos creada: %s\n", file);
  return 0;
}
