// kovmdb compact SRC DST [--password-file F]: writes a compacted, verified
// copy of SRC as DST (which must not exist). On a terminal, standard error
// shows a progress bar with the percentage and the speed; otherwise the
// command is quiet until it ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "password_file.h"
#include "progress_bar.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/read/database.h"

namespace {

constexpr char kUsage[] = "uso: kovmdb compact ORIGEN DESTINO [--password-file FICHERO]\n";

void fail(const std::string& message) { std::fprintf(stderr, "kovmdb: %s\n", message.c_str()); }

}  // namespace

int kovmdbCompact(int argc, char** argv) {
  const char* files[2] = {nullptr, nullptr};
  const char* passwordFile = nullptr;
  int named = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--password-file") == 0 && i + 1 < argc && !passwordFile) {
      passwordFile = argv[++i];
    } else if (argv[i][0] != '-' && named < 2) {
      files[named++] = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  if (named != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  kov::jet::CompactOptions options;
  if (passwordFile) {
    auto password = kovmdb::readPasswordFile(passwordFile);
    if (!password.ok()) {
      fail(password.status().message());
      return 1;
    }
    options.password = std::move(*password);
  }
  kovmdb::ProgressBar bar;
  std::uint32_t pageSize = 4096;
  if (auto header = kov::jet::readHeader(files[0]); header.ok()) pageSize = header->pageSize;
  // Every page of the source counts twice: copied, then verified.
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    bar.update(done, total, done * pageSize / 2);
  };
  const kov::jet::CompactResult result = kov::jet::compactDatabase(files[0], files[1], options);
  bar.end();
  if (result.failure == kov::jet::MaintenanceFailure::kWrongPassword && !passwordFile) {
    fail("La base de datos está protegida con contraseña; indíquela con --password-file FICHERO "
         "(un fichero con la contraseña en una línea).");
    return 1;
  }
  if (!result.ok()) {
    fail(kov::jet::compactFailureText(result));
    return 1;
  }
  return 0;
}
