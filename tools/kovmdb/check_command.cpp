// kovmdb check FILE: one line per structural fault on stdout; exit 1 when
// there is any (or when the file cannot be read).
#include <cerrno>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "platform/jet/check/check.h"
#include "platform/jet/read/page_file.h"

int kovmdbCheck(int argc, char** argv) {
  std::string file;
  if (!kovmdb::parseFileArguments(argc, argv, "check", false, false, file)) return 1;
  auto report = kov::jet::checkDatabase(file);
  if (!report.ok()) return kovmdb::fail("check", report.status());
  for (const auto& f : report->findings)
    std::printf("%s\n", kov::jet::describeFault(f, report->tableNames).c_str());
  if (report->truncated)
    std::printf("(hay más fallos; se muestran los %zu primeros)\n", report->findings.size());
  if (std::fflush(stdout) != 0)
    return kovmdb::fail("check", kov::jet::systemError(errno, kov::FileOperation::kFile, "No se puede escribir la salida"));
  if (!report->clean()) {
    std::fprintf(stderr, "kovmdb check: %zu fallos en %s\n", report->findings.size(),
                 file.c_str());
    return 1;
  }
  return 0;
}
