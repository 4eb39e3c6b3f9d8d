// The writer fed with what the reader returns: every user table of every
// fixture (schema from TableDefinition, stored column bytes and long values
// of each live row, the existing index keys as they are) written into a new
// file with the source's header. mdbtools exports the same rows from both,
// mdb-reader the same row counts and password, and our check finds the copy
// clean.
#include <gtest/gtest.h>

#include <QJsonObject>

#include <algorithm>
#include <fstream>
#include <map>

#include "independent_readers.h"
#include "platform/jet/check/check.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/long_value.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/memory_file.h"
#include "platform/jet/write/system_tables.h"
#include "requirements.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using Bin = std::vector<std::uint8_t>;

// Holds a user table's name and read definition, plus the page the writer assigns it when
// declared; newId stays kNoPage until the declaring loop below fills it.
struct SourceTable {
  std::string name;
  TableDefinition definition;
  PageNumber newId = kNoPage;
};

// Rewrites the user tables of `source` into `target`.
Status rewrite(const fs::path& source, const fs::path& target) {
  // The order of steps matters. The source is read first and every table is declared. Only then
  // are related-table links set, because a link may name a table declared later. The system rows
  // are written next, then each table's rows with their stored index keys. The bytes reach
  // `target` only after `finish` succeeds.
  auto db = Database::open(source);
  if (!db.ok()) return db.error();
  const PageReader& pages = (*db)->pages();
  auto page0 = pages.read(0);
  if (!page0.ok()) return page0.error();
  // The header is built from the source's own page 0, which is why the test can expect the copy's
  // version, password and creation date to match.
  auto header = DatabaseHeaderBuilder::preserving(**page0);
  if (!header.ok()) return header.error();
  MemoryFile file;
  DatabaseWriter w(file, std::move(*header));
  SystemTables system(w, (*db)->header().creationDate.value_or(0));
  KOV_RETURN_IF_ERROR(system.declare());

  std::vector<SourceTable> tables;
  // Maps each source table's first page to its new id. Logical indexes name related tables by
  // source first page, so each link is translated through this map. A link to anything not among
  // the user tables becomes kNoPage.
  std::map<PageNumber, PageNumber> ids;
  for (const CatalogEntry* e : (*db)->tables()) {
    auto def = (*db)->readTable(*e);
    if (!def.ok()) return def.error();
    tables.push_back({e->name, std::move(*def)});
  }
  for (SourceTable& t : tables) {
    auto id = w.declareTable(schemaOf(t.definition, t.name));
    if (!id.ok()) return id.error();
    t.newId = *id;
    ids[t.definition.firstPage()] = *id;
    system.addTable(*id, t.name);
  }
  for (SourceTable& t : tables) {
    const auto& logical = t.definition.logicalIndexes();
    for (std::size_t i = 0; i < logical.size(); ++i) {
      auto it = ids.find(logical[i].relatedTable);
      KOV_RETURN_IF_ERROR(w.setRelatedTable(t.newId, i, it == ids.end() ? kNoPage : it->second));
    }
  }
  KOV_RETURN_IF_ERROR(system.writeRows());

  for (SourceTable& t : tables) {
    const TableDefinition& def = t.definition;
    // The existing key of every row in every index, by row pointer.
    std::vector<std::map<std::uint32_t, Bin>> keys(def.physicalIndexes().size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      KOV_RETURN_IF_ERROR(IndexTree::walk(
          pages, def.physicalIndexes()[i], def.firstPage(),
          [&](const IndexEntry& e) { keys[i][makeRowPointer(e.page, e.row)] = e.key; }, nullptr,
          nullptr));
    }
    auto scan = TableScan::open(pages, def);
    if (!scan.ok()) return scan.error();
    RowDecoder decoder(def, pages, (*db)->codePage());
    for (;;) {
      auto next = scan->next();
      if (!next.ok()) return next.error();
      if (!*next) break;
      const ScannedRow& row = **next;
      // The layout gives this row's presence bits, where its fixed area starts, and the byte range
      // of each variable slot.
      auto layout = decoder.layout(row.bytes, row.dataPage);
      if (!layout.ok()) return layout.error();
      // Owns the bytes read from long-value pages, so the view placed in values[c] still points at
      // live data when addRow is called.
      std::vector<Bin> longValues(def.columns().size());
      std::vector<ColumnValue> values(def.columns().size());
      for (std::size_t c = 0; c < def.columns().size(); ++c) {
        const TableColumn& col = def.columns()[c];
        values[c].present = layout->present(col.number);
        // A Boolean keeps its value in the presence bit alone, so `present` carries it and no
        // bytes are taken.
        if (!values[c].present || col.type == column_type::kBoolean) continue;
        if (col.isFixed()) {
          values[c].bytes = row.bytes.subspan(layout->fixedStart + col.fixedOffset, col.length);
          continue;
        }
        const auto [start, end] = layout->varSlots[col.varIndex];
        const Bytes slot = row.bytes.subspan(start, end - start);
        // A non-empty long-value slot holds a reference that readLongValue follows to the value's
        // own data. An empty slot is passed on as empty bytes.
        if (col.isLongValue() && !slot.empty()) {
          auto value = readLongValue(pages, slot, row.dataPage);
          if (!value.ok()) return value.error();
          longValues[c] = std::move(*value);
          values[c].bytes = longValues[c];
        } else {
          values[c].bytes = slot;
        }
      }
      // A row that a given index does not list keeps nullopt for that index.
      std::vector<std::optional<Bytes>> rowKeys(keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        auto it = keys[i].find(makeRowPointer(row.page, row.row));
        if (it != keys[i].end()) rowKeys[i] = Bytes(it->second);
      }
      auto added = w.addRow(t.newId, values, rowKeys);
      if (!added.ok()) return added.error();
    }
  }
  KOV_RETURN_IF_ERROR(w.finish());
  std::ofstream(target, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes().data()),
             static_cast<std::streamsize>(file.bytes().size()));
  return Status::OK();
}

// Rewrites every .mdb fixture and requires our check to report no findings on the copy. It
// compares three header fields, and compares exports when the independent readers are installed.
// The final count check keeps an empty or misnamed fixture folder from passing silently.
TEST(RewriteTest, FixtureTablesWrittenAgainReadTheSame) {
  const fs::path fixtures = test::sharedDir() / "fixtures/jet";
  KOV_REQUIRE(test::missingJetFixtures());
  const bool readers = test::available(test::missingReaders());
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    if (entry.path().extension() != ".mdb") continue;
    SCOPED_TRACE(entry.path().filename().string());
    test::TempDir dir;
    const fs::path copy = dir.path() / "copia.mdb";
    const Status s = rewrite(entry.path(), copy);
    ASSERT_TRUE(s.ok()) << s.message();
    ++files;
    auto report = checkDatabase(copy);
    ASSERT_TRUE(report.ok());
    for (const auto& f : report->findings) ADD_FAILURE() << describeFault(f, report->tableNames);
    auto db = Database::open(entry.path());
    ASSERT_TRUE(db.ok());
    auto copied = Database::open(copy);
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ((*copied)->header().version, (*db)->header().version);
    EXPECT_EQ((*copied)->header().password, (*db)->header().password);
    EXPECT_EQ((*copied)->header().creationDate, (*db)->header().creationDate);
    // Without the external readers, only our own check and the header fields are compared for this
    // fixture.
    if (!readers) continue;
    std::vector<std::string> tables;
    for (const CatalogEntry* t : (*db)->tables()) tables.push_back(t->name);
    test::expectReadAlike(entry.path(), copy, tables);
  }
  EXPECT_GE(files, 11);
}

}  // namespace
}  // namespace kov::jet
