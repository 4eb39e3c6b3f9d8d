// The independent readers every database we write is read back with:
// mdbtools (mdb-ver, mdb-tables, mdb-schema, mdb-export) and the npm package
// mdb-reader (through tests/node/read_database.mjs).
#pragma once

#include <QJsonObject>
#include <filesystem>
#include <string>
#include <vector>

#include "run_command.h"

namespace kov::test {

// Empty when mdbtools and node with mdb-reader are installed; otherwise what
// is missing, for GTEST_SKIP.
std::string missingReaders();

// What mdb-reader reads from `file`: userTables / systemTables (name -> rows),
// objects (names in MSysObjects), password (null or text), creationDate; or
// an "error" member.
QJsonObject readWithMdbReader(const std::filesystem::path& file);

// Expects `copy` to read as `original` does in both readers: mdb-reader gives
// the same user tables and password, and mdb-export the same lines of each
// table in `tables` (as sets: mdbtools lists relocated rows where their
// bodies lie, a copy where it put them).
void expectReadAlike(const std::filesystem::path& original, const std::filesystem::path& copy,
                     const std::vector<std::string>& tables);

}  // namespace kov::test
