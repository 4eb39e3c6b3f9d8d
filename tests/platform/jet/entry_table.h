// Tables for tests of index entries: logical indexes named for each
// physical one, and a table of one Long column, Id, with indexes on it and
// rows whose entries the test adds itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/empty_database_builder.h"

namespace kov::jet::entry_table {

// The header of a new Jet 4 database.
inline DatabaseHeaderBuilder header() {
  EmptyDatabaseSettings settings;
  settings.version = JetVersion::kJet4;
  settings.creationDate = 45123.25;
  return *newDatabaseHeader(settings);
}

// Gives each physical index of `s` a logical index of its own, named
// `prefix` and its number.
inline void nameIndexes(TableSchema& s, const std::string& prefix) {
  for (std::uint32_t i = 0; i < s.physicalIndexes.size(); ++i) {
    LogicalIndex l;
    l.name = prefix + std::to_string(i);
    l.number = i;
    l.physicalIndex = i;
    s.logicalIndexes.push_back(l);
  }
}

// Declares the table with `indexes` ascending indexes on Id and adds `rows`
// rows (Id 0, 1...) with no entries; their row pointers, in Id order.
inline std::vector<std::uint32_t> declare(DatabaseWriter& w, std::size_t indexes, int rows,
                                          PageNumber& id) {
  TableSchema s;
  s.name = "Entradas";
  s.columns = {makeColumn("Id", column_type::kLong, 4, column_flag::kFixed)};
  layOutColumns(s.columns);
  for (std::uint32_t i = 0; i < indexes; ++i)
    s.physicalIndexes.push_back(PhysicalIndex{{{0, true}}, 0, kNoPage, 0, 0});
  nameIndexes(s, "Id");
  auto declared = w.declareTable(s);
  EXPECT_TRUE(declared.ok());
  id = declared.ok() ? *declared : kNoPage;
  std::vector<std::uint32_t> pointers;
  const std::vector<std::optional<Bytes>> noKeys(indexes);
  for (int r = 0; r < rows; ++r) {
    const auto u = static_cast<std::uint32_t>(r);
    const std::vector<std::uint8_t> value = {
        static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
        static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
    const std::vector<ColumnValue> values = {{true, value}};
    auto added = w.addRow(id, values, noKeys);
    EXPECT_TRUE(added.ok());
    pointers.push_back(added.ok() ? *added : 0);
  }
  return pointers;
}

// The key of the row with Id `r` (as the tests give it: a flag byte, then
// the Id big-endian).
inline std::vector<std::uint8_t> key(int r) {
  const auto u = static_cast<std::uint32_t>(r);
  return {0x7F, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
          static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

}  // namespace kov::jet::entry_table
