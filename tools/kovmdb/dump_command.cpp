// kovmdb dump --json FILE: every user table's columns and rows as JSON.
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "dump_json.h"
#include "platform/jet/read/database.h"

int kovmdbDump(int argc, char** argv) {
  std::string file;
  if (!kovmdb::parseFileArguments(argc, argv, "dump", true, true, file)) return 1;
  auto db = kov::jet::Database::open(file);
  if (!db) return kovmdb::fail("dump", db.status());
  kovmdb::JsonWriter out(stdout);
  kov::Status s = kovmdb::writeDump(**db, out);
  const bool written = out.flush();
  if (!s) return kovmdb::fail("dump", s);
  if (!written)
    return kovmdb::fail("dump", kov::Error::runtime(kov::kErrPathFileAccess, "no se pudo escribir la salida"));
  return 0;
}
