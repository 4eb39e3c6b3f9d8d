// kovmdb dump --json FILE: every user table's columns and rows as JSON.
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "dump_json.h"
#include "platform/jet/read/database.h"

// Runs "kovmdb dump --json FILE": opens the database and streams the dump into writeWhole's
// temporary file, so stdout stays empty on failure. A write failure is reported with the
// database's table names.
int kovmdbDump(int argc, char** argv) {
  std::string file;
  if (!kovmdb::parseFileArguments(argc, argv, "dump", true, true, file)) return 1;
  auto db = kov::jet::Database::open(file);
  if (!db.ok()) return kovmdb::fail("dump", db.status());
  kov::Status s = kovmdb::writeWhole([&](std::FILE* temp) {
    kovmdb::JsonWriter out(temp);
    kov::Status written = kovmdb::writeDump(**db, out);
    out.flush();
    return written;
  });
  if (!s.ok()) return kovmdb::fail("dump", s, (*db)->tableNames());
  return 0;
}
