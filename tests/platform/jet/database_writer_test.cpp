// DatabaseWriter: every database it writes is read back by the engine's own
// reader (rows, long values, index trees), passes its check, and is read by
// mdbtools and mdb-reader: deep B-trees, multi-page table definitions,
// reference usage maps, long values over several pages (OLE, compared
// byte for byte), both formats, and an
// encrypted Jet 4 database made by createDatabase.
#include "platform/jet/write/database_writer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>

#include "entry_table.h"
#include "faulty_file_system.h"
#include "independent_readers.h"
#include "platform/jet/check/check.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/format/utf16.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/read/usage_map.h"
#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/create.h"
#include "platform/jet/write/empty_database_builder.h"
#include "platform/jet/write/memory_file.h"
#include "platform/jet/write/system_tables.h"
#include "requirements.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using Bin = std::vector<std::uint8_t>;
using test::runCommand;

const char* formatName(JetVersion v) { return v == JetVersion::kJet4 ? "Jet 4" : "Jet 3"; }

template <typename T>
Bin le(T value) {
  Bin out(sizeof(T));
  const auto u = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return out;
}

void store(const fs::path& path, const Bin& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The stored text of an ASCII string (Jet 4 UCS-2, Jet 3 bytes).
Bin text(JetVersion v, const std::string& s) {
  return *storedText(v, s, CodePageEncoder());
}

// The table of the round trip: a Long key, a 250-character indexed text (deep
// trees), a memo of every storage kind, a filler that spreads the rows over
// more pages than an inline map reaches, and 120 more columns, so that the
// definition takes several pages.
constexpr int kExtraColumns = 120;
constexpr int kRows = 5000;

TableSchema wideSchema(JetVersion v) {
  const bool jet4 = v == JetVersion::kJet4;
  TableSchema s;
  s.name = "Ancha";
  s.columns = {makeColumn("Id", column_type::kLong, 4, column_flag::kFixed),
               makeColumn("Clave", column_type::kText, jet4 ? 510 : 255, column_flag::kNullable),
               makeColumn("Notas", column_type::kOle, 0, column_flag::kNullable),
               makeColumn("Relleno", column_type::kBinary, 255, column_flag::kNullable)};
  for (int i = 0; i < kExtraColumns; ++i) {
    s.columns.push_back(makeColumn("Columna adicional número " + std::to_string(i),
                                   column_type::kLong, 4, column_flag::kFixed | column_flag::kNullable));
  }
  layOutColumns(s.columns);
  s.physicalIndexes = {PhysicalIndex{{{0, true}}, 0, kNoPage, index_flag::kUnique, 0},
                       PhysicalIndex{{{1, true}}, 0, kNoPage, 0, 0},
                       PhysicalIndex{{{0, false}}, 0, kNoPage, 0, 0}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    LogicalIndex l;
    l.name = i == 0 ? "PrimaryKey" : i == 1 ? "Clave" : "IdDescendente";
    l.number = i;
    l.physicalIndex = i;
    l.indexType = i == 0 ? 1 : 0;
    s.logicalIndexes.push_back(l);
  }
  return s;
}

std::string keyText(int row) {
  // Keys share a long prefix and are not in row order.
  return std::string(240, 'k') + std::to_string(1000000 + (row * 7919) % kRows);
}

Bin memoOf(int row) {
  const std::size_t sizes[] = {0, 10, 64, 65, 1500, 4100, 9000, 20000};
  Bin b(sizes[row % 8]);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>('a' + (row + i) % 26);
  return b;
}

// Writes the round-trip database; returns the table's Id. The index entries
// beyond `indexMemory` go to a scratch file of `files` in `scratch`. With
// `finished`, what finish() gave is left there instead of expected ok.
PageNumber writeWide(JetVersion v, WritableFile& file, std::size_t indexMemory = kDefaultIndexMemoryLimit,
                     const fs::path& scratch = {}, FileSystem& files = FileSystem::posix(),
                     Status* finished = nullptr) {
  EmptyDatabaseSettings settings;
  settings.version = v;
  settings.creationDate = 45123.25;
  auto header = newDatabaseHeader(settings);
  EXPECT_TRUE(header.ok());
  DatabaseWriter w(file, std::move(*header));
  w.setIndexMemoryLimit(indexMemory, scratch, files);
  SystemTables system(w, settings.creationDate);
  EXPECT_TRUE(system.declare().ok());
  auto id = w.declareTable(wideSchema(v));
  EXPECT_TRUE(id.ok());
  system.addTable(*id, "Ancha");
  EXPECT_TRUE(system.writeRows().ok());
  const TableSchema& s = *w.schema(*id);
  std::vector<ColumnValue> values(s.columns.size());
  for (int r = 0; r < kRows; ++r) {
    const Bin idBytes = le(static_cast<std::int32_t>(r)), key = text(v, keyText(r)),
              notes = memoOf(r), filler(200, static_cast<std::uint8_t>('A' + r % 26)),
              extra = le(static_cast<std::int32_t>(-r));
    values[0] = {true, idBytes};
    values[1] = {true, key};
    values[2] = {r % 11 != 0, notes};
    values[3] = {true, filler};
    for (int c = 0; c < kExtraColumns; ++c) values[4 + c] = {c == r % kExtraColumns, extra};
    auto added = w.addRow(*id, values);
    EXPECT_TRUE(added.ok()) << added.status().message();
    if (!added.ok()) break;
  }
  Status done = w.finish();
  if (finished)
    *finished = std::move(done);
  else
    EXPECT_TRUE(done.ok());
  return *id;
}

TEST(DatabaseWriterTest, RoundTripThroughOurReaderAndTheIndependentOnes) {
  const bool readers = test::available(test::missingReaders());
  for (JetVersion v : {JetVersion::kJet4, JetVersion::kJet3}) {
    SCOPED_TRACE(formatName(v));
    test::TempDir dir;
    const fs::path path = dir.path() / "ancha.mdb";
    MemoryFile file;
    const PageNumber id = writeWide(v, file);
    store(path, file.bytes());

    auto db = Database::open(path);
    ASSERT_TRUE(db.ok()) << db.status().message();
    const auto tables = (*db)->tables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->name, "Ancha");
    EXPECT_EQ(tables[0]->tablePage(), id);
    auto table = (*db)->readTable(*tables[0]);
    ASSERT_TRUE(table.ok()) << table.status().message();
    EXPECT_GE(table->pages().size(), 2u);  // the definition spans pages
    EXPECT_EQ(table->rowCount(), static_cast<std::uint32_t>(kRows));
    auto owned = UsageMap::read((*db)->pages(), table->ownedPagesMap());
    ASSERT_TRUE(owned.ok());
    EXPECT_EQ(owned->kind(), usage_map::kReference);

    // Every row as written, long values of every kind included.
    auto scan = TableScan::open((*db)->pages(), *table);
    ASSERT_TRUE(scan.ok());
    RowDecoder decoder(*table, (*db)->pages(), (*db)->codePage());
    std::vector<Value> values;
    int rows = 0;
    for (;;) {
      auto next = scan->next();
      ASSERT_TRUE(next.ok()) << next.status().message();
      if (!*next) break;
      ASSERT_TRUE(decoder.decode((*next)->bytes, (*next)->page, values).ok());
      const int r = static_cast<int>(values[0].integer);
      ASSERT_EQ(r, rows);
      EXPECT_EQ(values[1].bytes, keyText(r));
      const Bin notes = memoOf(r);
      if (r % 11 == 0) {
        EXPECT_EQ(values[2].kind, Value::Kind::kNull);
      } else {
        EXPECT_TRUE(values[2].bytes == std::string(notes.begin(), notes.end()))
            << "fila " << r << ": " << values[2].bytes.size() << " bytes leídos de " << notes.size();
      }
      EXPECT_EQ(values[4 + r % kExtraColumns].integer, -r);
      ++rows;
    }
    EXPECT_EQ(rows, kRows);

    // The text index is a tree of several node levels; every tree holds one
    // entry per row in order.
    const std::size_t levelOffset = v == JetVersion::kJet4 ? 26 : 21;
    for (std::size_t i = 0; i < table->physicalIndexes().size(); ++i) {
      const PhysicalIndex& index = table->physicalIndexes()[i];
      std::size_t entries = 0;
      std::vector<Fault> problems;
      ASSERT_TRUE(IndexTree::walk((*db)->pages(), index, id, [&](const IndexEntry&) { ++entries; },
                                  nullptr, &problems)
                      .ok());
      EXPECT_TRUE(problems.empty());
      EXPECT_EQ(entries, static_cast<std::size_t>(kRows));
    }
    auto root = (*db)->pages().read(table->physicalIndexes()[1].root);
    ASSERT_TRUE(root.ok());
    EXPECT_EQ((**root)[0], page_type::kIndexNode);
    EXPECT_GE((**root)[levelOffset], 2);

    auto report = checkDatabase(path);
    ASSERT_TRUE(report.ok());
    for (const auto& f : report->findings) ADD_FAILURE() << describeFault(f, report->tableNames);

    if (!readers) continue;
    EXPECT_EQ(runCommand({"mdb-ver", path.string()}).output, v == JetVersion::kJet4 ? "JET4\n" : "JET3\n");
    const auto exported = runCommand({"mdb-export", path.string(), "Ancha"});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    EXPECT_EQ(std::count(exported.output.begin(), exported.output.end(), '\n'), kRows + 1);
    const QJsonObject seen = test::readWithMdbReader(path);
    EXPECT_EQ(seen["userTables"].toObject()["Ancha"].toInt(), kRows) << QJsonDocument(seen).toJson().toStdString();
  }
}

// The same input gives the same bytes, also when the index entries go
// through the scratch file in many sorted runs.
TEST(DatabaseWriterTest, SameInputGivesTheSameBytesWhateverTheIndexMemory) {
  MemoryFile a, b, c;
  writeWide(JetVersion::kJet3, a);
  writeWide(JetVersion::kJet3, b);
  writeWide(JetVersion::kJet3, c, 64 * 1024);
  EXPECT_TRUE(a.bytes() == b.bytes());
  EXPECT_TRUE(a.bytes() == c.bytes());
}

// A table of `order.size()` rows whose only index is given its entries
// through addIndexEntry, row order(k) k-th; with `indexMemory` small, they go
// through the scratch file in many runs. Returns what finish() gave.
Status writeEntries(WritableFile& file, const std::vector<int>& order, std::size_t indexMemory) {
  DatabaseWriter w(file, entry_table::header());
  w.setIndexMemoryLimit(indexMemory);
  PageNumber id = kNoPage;
  const std::vector<std::uint32_t> rows =
      entry_table::declare(w, 1, static_cast<int>(order.size()), id);
  for (const int r : order)
    EXPECT_TRUE(
        w.addIndexEntry(id, 0, entry_table::key(r), rows[static_cast<std::size_t>(r)]).ok());
  return w.finish();
}

// Entries given in order go through the scratch file in runs that are read
// one after the other; runs that go back are merged with the others; an
// entry given twice is refused wherever the runs split. The bytes are those
// written with the entries in memory.
TEST(DatabaseWriterTest, RunsOfEntriesGiveTheBytesOfEntriesInMemory) {
  constexpr int kEntries = 12000;
  std::vector<int> ascending(kEntries), backwards(kEntries), repeatedAtTheEnd, eachTwice;
  for (int k = 0; k < kEntries; ++k) {
    ascending[k] = k;
    // A stretch in the middle comes in reverse, across several runs.
    backwards[k] = k >= 4000 && k < 8000 ? 11999 - k : k;
    eachTwice.push_back(k / 2);
    eachTwice.push_back(k / 2);
  }
  eachTwice.resize(kEntries);
  repeatedAtTheEnd = ascending;
  repeatedAtTheEnd.push_back(0);
  const struct {
    const char* name;
    const std::vector<int>& order;
    bool refused;
  } cases[] = {
      {"en orden", ascending, false},
      {"un tramo al revés", backwards, false},
      {"la primera entrada otra vez al final", repeatedAtTheEnd, true},
      {"cada entrada dos veces seguidas", eachTwice, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile inMemory, inRuns;
    const Status held = writeEntries(inMemory, c.order, kDefaultIndexMemoryLimit);
    const Status spilled = writeEntries(inRuns, c.order, 16 * 1024);
    EXPECT_EQ(held.ok(), !c.refused) << held.message();
    EXPECT_EQ(spilled.ok(), !c.refused) << spilled.message();
    EXPECT_EQ(spilled.code(), held.code());
    if (!c.refused) {
      EXPECT_TRUE(inMemory.bytes() == inRuns.bytes());
    }
  }
}

// An encrypted Jet 4 database made by createDatabase, then rewritten with its
// header kept (key, password, date) and rows added through the writer: both
// independent readers read the same rows through the encryption, before and
// after a compaction.
// The scratch file is the file layer's: its first, middle or last read back
// failing fails finish() with that error, and the scratch file goes with the
// writer.
TEST(DatabaseWriterTest, AFailingReadOfTheScratchFileFailsTheWrite) {
  using Op = test::FaultyFileSystem::Op;
  test::TempDir dir;
  test::FaultyFileSystem counter;
  MemoryFile plain;
  Status finished;
  writeWide(JetVersion::kJet4, plain, 64 * 1024, dir.path(), counter, &finished);
  ASSERT_TRUE(finished.ok()) << finished.message();
  EXPECT_EQ(counter.count(Op::kCreate), 1);
  const int reads = counter.count(Op::kReadBack);
  ASSERT_GT(reads, 2);
  for (int n : {0, reads / 2, reads - 1}) {
    SCOPED_TRACE("relectura n.º " + std::to_string(n));
    test::FaultyFileSystem faulty;
    faulty.failAt(Op::kReadBack, n);
    MemoryFile file;
    writeWide(JetVersion::kJet4, file, 64 * 1024, dir.path(), faulty, &finished);
    EXPECT_TRUE(faulty.fired());
    EXPECT_FALSE(finished.ok());
    EXPECT_EQ(finished.systemError(), EIO);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(DatabaseWriterTest, EncryptedDatabaseFromCreateDatabaseWithRowsAdded) {
  test::TempDir dir;
  const fs::path created = dir.path() / "cifrada.mdb";
  CreateOptions options;
  options.encrypt = true;
  options.databaseKey = 0x5EC12E7u;
  ASSERT_TRUE(createDatabase(created, ";LANGID=0x0409;CP=1252;COUNTRY=0;pwd=clave", options).ok());
  const std::string raw = test::readFile(created);
  ASSERT_EQ(raw.size(), 16u * 4096);
  EXPECT_NE(static_cast<std::uint8_t>(raw[4096]), page_type::kData);  // page 1 is not plain

  const Bin page0(raw.begin(), raw.begin() + 4096);
  auto header = DatabaseHeaderBuilder::preserving(page0);
  ASSERT_TRUE(header.ok());
  const fs::path filled = dir.path() / "con_filas.mdb";
  {
    auto file = AtomicFile::open(FileSystem::posix(), filled, AtomicMode::kCreate);
    ASSERT_TRUE(file.ok());
    DatabaseWriter w((*file)->file(), std::move(*header));
    SystemTables system(w, 45000);
    ASSERT_TRUE(system.declare().ok());
    TableSchema s;
    s.name = "Cuentas";
    s.columns = {makeColumn("Numero", column_type::kLong, 4, column_flag::kFixed),
                 makeColumn("Titular", column_type::kText, 100, column_flag::kNullable),
                 makeColumn("Historia", column_type::kMemo, 0, column_flag::kNullable)};
    layOutColumns(s.columns);
    s.physicalIndexes = {PhysicalIndex{{{0, true}}, 0, kNoPage, index_flag::kUnique, 0}};
    LogicalIndex pk;
    pk.name = "PrimaryKey";
    pk.indexType = 1;
    s.logicalIndexes = {pk};
    auto id = w.declareTable(s);
    ASSERT_TRUE(id.ok());
    system.addTable(*id, "Cuentas");
    ASSERT_TRUE(system.writeRows().ok());
    for (int r = 0; r < 300; ++r) {
      const Bin n = le(static_cast<std::int32_t>(r)), who = text(JetVersion::kJet4, "Titular " + std::to_string(r)),
                story = text(JetVersion::kJet4, std::string(static_cast<std::size_t>(r * 17), 'h'));
      const ColumnValue values[] = {{true, n}, {true, who}, {true, story}};
      ASSERT_TRUE(w.addRow(*id, values).ok());
    }
    ASSERT_TRUE(w.finish().ok());
    ASSERT_TRUE((*file)->commit().ok());
  }
  const std::string written = test::readFile(filled);
  EXPECT_EQ(written.substr(0, 0x14), raw.substr(0, 0x14));

  auto db = Database::open(filled, OpenOptions{std::string("clave")});
  ASSERT_TRUE(db.ok()) << db.status().message();
  EXPECT_EQ((*db)->header().databaseKey, 0x5EC12E7u);
  auto report = checkDatabase(filled);
  ASSERT_TRUE(report.ok());
  for (const auto& f : report->findings) ADD_FAILURE() << describeFault(f, report->tableNames);

  KOV_REQUIRE(test::missingReaders());
  for (const fs::path& p : {created, filled}) {
    EXPECT_EQ(runCommand({"mdb-tables", "-1", p.string()}).exitCode, 0);
    const QJsonObject seen = test::readWithMdbReader(p);
    EXPECT_FALSE(seen.contains("error")) << QJsonDocument(seen).toJson().toStdString();
    EXPECT_EQ(seen["password"].toString(), "clave");
  }
  // The same rows, value for value, from both readers.
  const auto csv = runCommand({"mdb-export", "-H", "-d", "|", filled.string(), "Cuentas"});
  ASSERT_EQ(csv.exitCode, 0) << csv.output;
  const auto js = runCommand({"node", (test::sourceDir() / "tests/node/dump-mdb-reader.mjs").string(),
                              filled.string(), "clave"});
  ASSERT_EQ(js.exitCode, 0) << js.output;
  const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(js.output))
                              .object()["tables"].toObject()["Cuentas"].toObject()["rows"].toArray();
  ASSERT_EQ(rows.size(), 300);
  std::string fromReader;
  for (const auto& row : rows) {
    const QJsonArray r = row.toArray();
    const std::string story = r[2].toString().toStdString();  // mdb-export leaves "" out
    fromReader += std::to_string(r[0].toInt()) + "|\"" + r[1].toString().toStdString() + "\"|" +
                  (story.empty() ? "" : "\"" + story + "\"") + "\n";
  }
  EXPECT_EQ(csv.output, fromReader);

  // Compacted, it keeps its key and both readers read it as before.
  const fs::path compacted = dir.path() / "compactada.mdb";
  CompactOptions compact;
  compact.password = "clave";
  const CompactResult r = compactDatabase(filled, compacted, compact);
  ASSERT_TRUE(r.ok()) << compactFailureText(r);
  auto copy = Database::open(compacted, OpenOptions{std::string("clave")});
  ASSERT_TRUE(copy.ok()) << copy.status().message();
  EXPECT_EQ((*copy)->header().databaseKey, 0x5EC12E7u);
  EXPECT_NE(static_cast<std::uint8_t>(test::readFile(compacted)[4096]), page_type::kData);
  test::expectReadAlike(filled, compacted, {"Cuentas"});
}

TEST(DatabaseWriterTest, RefusesWhatItCannotWrite) {
  MemoryFile file;
  DatabaseWriter w(file, DatabaseHeaderBuilder::jet3());
  TableSchema s;
  s.name = "T";
  s.columns = {makeColumn("Nombre", column_type::kText, 50, column_flag::kNullable)};
  layOutColumns(s.columns);
  s.physicalIndexes = {PhysicalIndex{{{0, true}}, 0, kNoPage, 0, 0}};
  LogicalIndex l;
  l.name = "Nombre";
  s.logicalIndexes = {l};
  auto id = w.declareTable(s);
  ASSERT_TRUE(id.ok());

  const Bin accented = {'J', 0xF3, 'n'};  // "Jón": no known Jet 3 key without the code tables
  const ColumnValue one[] = {{true, accented}};
  EXPECT_EQ(w.addRow(*id, one).status().code(), ErrorCode::kNotSupported);
  // With its key given, the same row is written.
  const Bin key = {0x7F, 0x6B, 0x72, 0x70, 0x00};
  const std::optional<Bytes> keys[] = {Bytes(key)};
  EXPECT_TRUE(w.addRow(*id, one, keys).ok());
  EXPECT_EQ(w.declareTable(s).status().code(), ErrorCode::kInvalidArgument);  // after rows
  const ColumnValue none[] = {{true, accented}, {false, {}}};
  EXPECT_EQ(w.addRow(*id, none).status().code(), ErrorCode::kInvalidArgument);
  const Bin tooLong(51, 'x');
  const ColumnValue big[] = {{true, tooLong}};
  EXPECT_EQ(w.addRow(*id, big).status().code(), ErrorCode::kInvalidArgument);
  EXPECT_EQ(w.addRow(999, one).status().code(), ErrorCode::kInvalidArgument);
  EXPECT_TRUE(w.finish().ok());
}

}  // namespace
}  // namespace kov::jet
