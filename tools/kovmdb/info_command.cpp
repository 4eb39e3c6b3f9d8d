// kovmdb info --json FILE: format, page size and count, password, sort order,
// code page and the user tables with their row counts.
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "dump_json.h"
#include "platform/jet/read/database.h"

int kovmdbInfo(int argc, char** argv) {
  std::string file;
  if (!kovmdb::parseFileArguments(argc, argv, "info", true, true, file)) return 1;
  auto db = kov::jet::Database::open(file);
  if (!db.ok()) return kovmdb::fail("info", db.status());
  kov::Status s = kovmdb::writeWhole([&](std::FILE* temp) {
    kovmdb::JsonWriter out(temp);
    kov::Status written = kovmdb::writeInfo(**db, out);
    out.flush();
    return written;
  });
  if (!s.ok()) return kovmdb::fail("info", s, (*db)->tableNames());
  return 0;
}
