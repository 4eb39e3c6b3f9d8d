// The check matches every index with the rows it should hold: a row missing
// from an index, an entry for a row that an index ignoring nulls leaves out,
// two entries for one row, an entry that names no row and an entry whose key
// does not hold its row's values are each found in the index concerned, at
// the row concerned; a file written whole is clean. A Yes/No column is never
// null: the writer gives every row an entry in an index over it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "entry_table.h"
#include "platform/jet/check/check.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/empty_database_builder.h"
#include "platform/jet/write/index_key_builder.h"
#include "platform/jet/write/memory_file.h"
#include "platform/jet/write/system_tables.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using Bin = std::vector<std::uint8_t>;
using K = FaultKind;

constexpr int kRows = 20;

// Id (Long, unique index 0) and Nombre (Text, index 1 ignoring nulls, index
// 2 keeping them); every fifth row has no Nombre.
TableSchema schema(JetVersion v) {
  TableSchema s;
  s.name = "T";
  s.columns = {makeColumn("Id", column_type::kLong, 4, column_flag::kFixed),
               makeColumn("Nombre", column_type::kText, v == JetVersion::kJet4 ? 40 : 20,
                          column_flag::kNullable)};
  layOutColumns(s.columns);
  s.physicalIndexes = {PhysicalIndex{{{0, true}}, 0, kNoPage, index_flag::kUnique, 0},
                       PhysicalIndex{{{1, true}}, 0, kNoPage, index_flag::kIgnoreNulls, 0},
                       PhysicalIndex{{{1, true}}, 0, kNoPage, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    LogicalIndex l;
    l.name = "Índice" + std::to_string(i);
    l.number = i;
    l.physicalIndex = i;
    s.logicalIndexes.push_back(l);
  }
  return s;
}

struct Written {
  Bin bytes;
  std::vector<std::uint32_t> rows;  // row pointer of each row
};

// Row r gets the keys `keysOf(r, defaultKeys)` returns (nullopt: no entry);
// `after` may add entries once every row is in.
using KeysFn = std::function<void(int row, std::vector<std::optional<Bin>>& keys)>;
using AfterFn = std::function<void(DatabaseWriter& w, PageNumber id, const Written& written)>;

Written write(JetVersion v, const KeysFn& keysOf, const AfterFn& after) {
  MemoryFile file;
  EmptyDatabaseSettings settings;
  settings.version = v;
  auto header = newDatabaseHeader(settings);
  EXPECT_TRUE(header.ok());
  DatabaseWriter w(file, std::move(*header));
  SystemTables system(w, settings.creationDate);
  EXPECT_TRUE(system.declare().ok());
  const TableSchema s = schema(v);
  auto id = w.declareTable(s);
  EXPECT_TRUE(id.ok()) << id.status().message();
  if (!id.ok()) return {};
  system.addTable(*id, "T");
  EXPECT_TRUE(system.writeRows().ok());
  Written out;
  for (int r = 0; r < kRows; ++r) {
    Bin idBytes(4), name;
    putU32(idBytes, 0, static_cast<std::uint32_t>(r));
    for (char c : "nombre" + std::to_string(r)) {
      name.push_back(static_cast<std::uint8_t>(c));
      if (v == JetVersion::kJet4) name.push_back(0);
    }
    const ColumnValue values[] = {{true, idBytes}, {r % 5 != 0, name}};
    std::vector<std::optional<Bin>> keys(3);
    for (std::size_t i = 0; i < 3; ++i) {
      const ColumnValue& value = values[i == 0 ? 0 : 1];
      if (i == 1 && !value.present) continue;
      Bin key;
      EXPECT_TRUE(appendKeyColumn(v, s.columns[i == 0 ? 0 : 1], value, true, key).ok());
      keys[i] = key;
    }
    keysOf(r, keys);
    std::vector<std::optional<Bytes>> given;
    for (const auto& k : keys) given.push_back(k ? std::optional<Bytes>(Bytes(*k)) : std::nullopt);
    auto added = w.addRow(*id, values, given);
    EXPECT_TRUE(added.ok()) << added.status().message();
    out.rows.push_back(added.ok() ? *added : 0);
  }
  after(w, *id, out);
  EXPECT_TRUE(w.finish().ok());
  out.bytes.assign(file.bytes().begin(), file.bytes().end());
  return out;
}

TEST(CheckIndexTest, EachMismatchBetweenAnIndexAndItsRowsIsFoundWhereItIs) {
  const KeysFn asBuilt = [](int, std::vector<std::optional<Bin>>&) {};
  const AfterFn nothing = [](DatabaseWriter&, PageNumber, const Written&) {};
  struct Case {
    const char* name;
    KeysFn keys;
    AfterFn after;
    K kind;       // expected finding (kNotJet: none)
    int index;    // where
    int row;      // which row (-1: a row that does not exist)
  } cases[] = {
      {"sin defectos", asBuilt, nothing, K::kNotJet, 0, 0},
      {"fila ausente del índice 0",
       [](int r, auto& k) {
         if (r == 7) k[0].reset();
       },
       nothing, K::kIndexMissingRow, 0, 7},
      {"fila nula en el índice que omite nulos",
       [](int r, auto& k) {
         if (r == 5) k[1] = Bin{0x01};
       },
       nothing, K::kIndexEntryForNullRow, 1, 5},
      {"dos entradas para una fila", asBuilt,
       [](DatabaseWriter& w, PageNumber id, const Written& written) {
         EXPECT_TRUE(w.addIndexEntry(id, 2, Bin{0x7F, 0x01}, written.rows[3]).ok());
       },
       K::kIndexDuplicateEntry, 2, 3},
      {"entrada sin fila", asBuilt,
       [](DatabaseWriter& w, PageNumber id, const Written& written) {
         EXPECT_TRUE(w.addIndexEntry(id, 0, Bin{0x7F, 0, 0, 0, 99},
                                     makeRowPointer(rowPointerPage(written.rows[0]), 200))
                         .ok());
       },
       K::kIndexEntryNoRow, 0, -1},
      {"clave que no corresponde a su fila",
       [](int r, auto& k) {
         if (r == 4) k[0] = Bin{0x7F, 0x80, 0, 0, 99};
       },
       nothing, K::kIndexKeyMismatch, 0, 4},
  };
  for (JetVersion v : {JetVersion::kJet3, JetVersion::kJet4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v == JetVersion::kJet4 ? "Jet 4: " : "Jet 3: ") + c.name);
      const Written written = write(v, c.keys, c.after);
      test::TempDir dir;
      const fs::path path = dir.path() / "t.mdb";
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(written.bytes.data()),
                 static_cast<std::streamsize>(written.bytes.size()));
      auto report = checkDatabase(path);
      ASSERT_TRUE(report.ok());
      if (c.kind == K::kNotJet) {
        EXPECT_TRUE(report->clean()) << describeFault(report->findings.front(), report->tableNames);
        continue;
      }
      ASSERT_EQ(report->findings.size(), 1u)
          << (report->clean() ? std::string("sin hallazgos")
                              : describeFault(report->findings.front(), report->tableNames));
      const Fault& f = report->findings.front();
      EXPECT_EQ(f.kind, c.kind);
      EXPECT_EQ(f.object.kind, ObjectKind::kIndex);
      EXPECT_EQ(f.object.index, c.index);
      const std::uint32_t pointer =
          c.row >= 0 ? written.rows[static_cast<std::size_t>(c.row)]
                     : makeRowPointer(rowPointerPage(written.rows[0]), 200);
      EXPECT_EQ(f.page, rowPointerPage(pointer));
      EXPECT_EQ(f.value, rowPointerRow(pointer));
    }
  }
}

// Index 0 over Activo (Yes/No) ascending, index 1 descending, both leaving
// out nulls; every third row is Yes. Written with keys built by the writer.
TEST(CheckIndexTest, YesNoColumnIsNeverNullSoEveryRowHasItsEntry) {
  for (JetVersion v : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(v == JetVersion::kJet4 ? "Jet 4" : "Jet 3");
    MemoryFile file;
    EmptyDatabaseSettings settings;
    settings.version = v;
    auto header = newDatabaseHeader(settings);
    ASSERT_TRUE(header.ok());
    DatabaseWriter w(file, std::move(*header));
    SystemTables system(w, settings.creationDate);
    ASSERT_TRUE(system.declare().ok());
    TableSchema s;
    s.name = "T";
    s.columns = {makeColumn("Id", column_type::kLong, 4, column_flag::kFixed),
                 makeColumn("Activo", column_type::kBoolean, 1, column_flag::kFixed)};
    layOutColumns(s.columns);
    s.physicalIndexes = {PhysicalIndex{{{1, true}}, 0, kNoPage, index_flag::kIgnoreNulls, 0},
                         PhysicalIndex{{{1, false}}, 0, kNoPage, index_flag::kIgnoreNulls, 0}};
    entry_table::nameIndexes(s, "Activo");
    auto id = w.declareTable(s);
    ASSERT_TRUE(id.ok()) << id.status().message();
    system.addTable(*id, "T");
    ASSERT_TRUE(system.writeRows().ok());
    for (int r = 0; r < kRows; ++r) {
      Bin idBytes(4);
      putU32(idBytes, 0, static_cast<std::uint32_t>(r));
      const ColumnValue values[] = {{true, idBytes}, {r % 3 == 0, {}}};
      auto added = w.addRow(*id, values);
      ASSERT_TRUE(added.ok()) << added.status().message();
    }
    ASSERT_TRUE(w.finish().ok());
    test::TempDir dir;
    const fs::path path = dir.path() / "t.mdb";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes().data()),
               static_cast<std::streamsize>(file.bytes().size()));
    auto report = checkDatabase(path);
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report->clean()) << describeFault(report->findings.front(), report->tableNames);

    // Yes sorts first ascending: 7F 00 Yes, 7F FF No; descending 80 FF Yes, 80 00 No.
    auto db = Database::open(path);
    ASSERT_TRUE(db.ok());
    const CatalogEntry* entry = nullptr;
    for (const auto* e : (*db)->tables())
      if (e->name == "T") entry = e;
    ASSERT_NE(entry, nullptr);
    auto def = (*db)->readTable(*entry);
    ASSERT_TRUE(def.ok());
    const std::vector<Bin> expected[] = {{{0x7F, 0x00}, {0x7F, 0xFF}}, {{0x80, 0x00}, {0x80, 0xFF}}};
    for (std::size_t i = 0; i < 2; ++i) {
      std::vector<Bin> keys;
      ASSERT_TRUE(IndexTree::walk((*db)->pages(), def->physicalIndexes()[i], def->firstPage(),
                                  [&](const IndexEntry& e) { keys.push_back(e.key); }, nullptr,
                                  nullptr)
                      .ok());
      ASSERT_EQ(keys.size(), std::size_t{kRows});
      const std::size_t yes = (kRows + 2) / 3;
      const std::size_t first = i == 0 ? yes : kRows - yes;  // entries of the first key
      EXPECT_EQ(keys.front(), expected[i][0]);
      EXPECT_EQ(keys[first - 1], expected[i][0]);
      EXPECT_EQ(keys[first], expected[i][1]);
      EXPECT_EQ(keys.back(), expected[i][1]);
    }
  }
}

}  // namespace
}  // namespace kov::jet
