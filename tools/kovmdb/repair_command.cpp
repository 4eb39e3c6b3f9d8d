// kovmdb repair FILE: mends FILE in place (see repairDatabase). Prints what
// was mended, one line each, or that the file was healthy and left as it
// was; a failure leaves the file as it was and says why on stderr. On a
// terminal, standard error shows the progress bar while it works.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "platform/jet/read/database.h"
#include "progress_bar.h"
#include "platform/jet/repair/repair.h"

int kovmdbRepair(int argc, char** argv) {
  if (argc != 1 || argv[0][0] == '-') {
    std::fputs("uso: kovmdb repair ARCHIVO\n", stderr);
    return 1;
  }
  kovmdb::ProgressBar bar;
  std::uint64_t pageSize = 4096;
  if (auto header = kov::jet::readHeader(argv[0]); header.ok()) pageSize = header->pageSize;
  kov::jet::RepairOptions options;
  // Each page is passed over three times (survey, copy, verification).
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    bar.update(done, total, done * pageSize / 3);
  };
  const kov::jet::RepairResult result = kov::jet::repairDatabase(argv[0], options);
  bar.end();
  if (!result.ok()) {
    std::fprintf(stderr, "kovmdb: %s\n", kov::jet::repairFailureText(result).c_str());
    return 1;
  }
  if (result.mended.empty()) {
    std::puts("La base de datos no tiene daños; no se ha modificado.");
    return 0;
  }
  for (const kov::jet::Mended& m : result.mended)
    std::printf("reparado: %s\n", kov::jet::describeMended(m, result.tableNames).c_str());
  return 0;
}
