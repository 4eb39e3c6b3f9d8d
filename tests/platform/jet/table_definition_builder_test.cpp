// TableDefinitionBuilder: what it lays out is read back by the engine's own
// reader, TableDefinition, field by field, in both formats and over several
// pages.
#include "platform/jet/write/table_definition_builder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/jet/format/bytes.h"
#include "platform/jet/read/page_file.h"
#include "platform/jet/read/page_reader.h"
#include "platform/jet/read/table_definition.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

// The six columns interleave fixed and variable storage, so the numbering test can check how
// layOutColumns counts each kind.
std::vector<TableColumn> sampleColumns() {
  constexpr std::uint8_t kFixed = column_flag::kFixed | column_flag::kNullable;
  constexpr std::uint8_t kVariable = column_flag::kNullable;
  std::vector<TableColumn> c = {
      makeColumn("Id", column_type::kLong, 4, kFixed | column_flag::kAutoNumber),
      makeColumn("Name", column_type::kText, 100, kVariable),
      makeColumn("active", column_type::kBoolean, 1, kFixed),
      makeColumn("Notes", column_type::kMemo, 0, kVariable),
      makeColumn("Amount", column_type::kDouble, 8, kFixed),
      makeColumn("código", column_type::kText, 20, kVariable),
  };
  // layOutColumns fills in number, varIndex and fixedOffset in place, as the first test below
  // traces.
  layOutColumns(c);
  return c;
}

TableSchema sampleSchema() {
  TableSchema s;
  s.name = "T";
  s.autoNumber = 41;
  s.columns = sampleColumns();
  // The first physical index covers column 0 ascending and is unique. The second sorts on column 1
  // ascending, then column 0 descending.
  s.physicalIndexes = {PhysicalIndex{{{0, true}}, 0, kNoPage, index_flag::kUnique, 0},
                       PhysicalIndex{{{1, true}, {0, false}}, 0, kNoPage, 0, 0}};
  LogicalIndex pk;
  pk.name = "PrimaryKey";
  pk.number = 0;
  pk.physicalIndex = 0;
  pk.indexType = 1;
  LogicalIndex byName;
  byName.name = "ByName";
  byName.number = 1;
  byName.physicalIndex = 1;
  // The related-table fields get distinct values, so the round trip shows each field read back on
  // its own.
  byName.relatedTableType = 2;
  byName.relatedIndex = 3;
  byName.relatedTable = 77;
  byName.cascadeUpdates = 1;
  byName.indexType = 2;
  s.logicalIndexes = {pk, byName};
  return s;
}

// Reads the definition back from a file whose pages 2... hold `pages`.
Result<TableDefinition> readBack(const test::TempDir& dir, JetVersion version,
                                 const std::vector<std::vector<std::uint8_t>>& pages) {
  // Jet 4 pages are 4096 bytes and Jet 3 pages 2048. Pages 0 and 1 stay zero and pages[i] is
  // copied to page 2 + i, so the definition starts on page 2, the page read below.
  const std::size_t size = version == JetVersion::kJet4 ? 4096 : 2048;
  const fs::path file = dir.path() / "t.mdb";
  std::vector<std::uint8_t> bytes((2 + pages.size()) * size, 0);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::copy(pages[i].begin(), pages[i].end(), bytes.begin() + (2 + i) * size);
  }
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  auto file_pages = PageFile::open(file, static_cast<std::uint32_t>(size));
  if (!file_pages.ok()) return file_pages.error();
  PageReader reader(std::move(*file_pages), version, 0);
  return TableDefinition::read(reader, 2, CodePageDecoder(1252));
}

TEST(TableDefinitionBuilderTest, ColumnsAreNumberedAndPlacedInTheOrderGiven) {
  const auto columns = sampleColumns();
  // varIndex is a variable column's own slot, or for a fixed column the count of variable columns
  // before it: active has Name before it (1), and Amount has Name and Notes (2). Amount sits at
  // fixed offset 4, just past Id's four bytes, so the Boolean active takes no fixed bytes and
  // itself reads 0.
  struct Expect {
    std::uint16_t number, varIndex, fixedOffset;
  } expected[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 2, 4}, {5, 2, 0}};
  ASSERT_EQ(columns.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(columns[i].name);
    EXPECT_EQ(columns[i].number, expected[i].number);
    EXPECT_EQ(columns[i].varIndex, expected[i].varIndex);
    EXPECT_EQ(columns[i].fixedOffset, expected[i].fixedOffset);
  }
}

TEST(TableDefinitionBuilderTest, ReaderReadsBackEveryFieldInBothFormats) {
  for (JetVersion version : {JetVersion::kJet4, JetVersion::kJet3}) {
    SCOPED_TRACE(version == JetVersion::kJet4 ? "Jet 4" : "Jet 3");
    const bool jet4 = version == JetVersion::kJet4;
    const TableSchema schema = sampleSchema();
    const CodePageEncoder names;
    TableDefinitionBuilder builder(schema, version, &names);
    // The counts, map pointers and index roots set here are the values the reader must return
    // below; placeIndex(0, …, 7, …) makes 7 the root of the first index.
    builder.setRowCount(42);
    builder.setUsageMaps(makeRowPointer(6, 0), makeRowPointer(6, 1));
    builder.setLongValueMaps(3, makeRowPointer(6, 2), makeRowPointer(6, 3));
    builder.placeIndex(0, makeRowPointer(6, 4), 7, 42);
    builder.placeIndex(1, makeRowPointer(6, 5), 8, 40);
    auto page = builder.page();
    ASSERT_TRUE(page.ok()) << page.status().message();
    // The definition length is a 32-bit value at offset 8. The read-back must report the same
    // length, both declared and parsed.
    const std::uint32_t length = le32(&(*page)[8]);
    if (jet4) {
      EXPECT_EQ(le16(&(*page)[2]), 4096 - 8 - length);  // free space minus 8
      EXPECT_EQ((*page)[40], 'N');
    } else {
      // Jet 3 pages carry 'V' 'C' at bytes 2 and 3, as in the hand-built page of the row test.
      EXPECT_EQ((*page)[2], 'V');
      EXPECT_EQ((*page)[3], 'C');
      EXPECT_EQ((*page)[20], 'N');
    }
    EXPECT_EQ(le32(&(*page)[4]), 0u);  // no continuation page

    test::TempDir dir;
    auto tdef = readBack(dir, version, {*page});
    ASSERT_TRUE(tdef.ok()) << tdef.status().message();
    EXPECT_EQ(tdef->declaredLength(), length);
    EXPECT_EQ(tdef->parsedLength(), length);
    EXPECT_EQ(tdef->rowCount(), 42u);
    EXPECT_EQ(tdef->autoNumber(), 41u);
    EXPECT_EQ(tdef->maxColumns(), 6);
    // Three of the six columns are variable: Name, Notes and código.
    EXPECT_EQ(tdef->variableColumns(), 3);
    EXPECT_EQ(tdef->ownedPagesMap(), makeRowPointer(6, 0));
    EXPECT_EQ(tdef->freePagesMap(), makeRowPointer(6, 1));
    ASSERT_EQ(tdef->columns().size(), schema.columns.size());
    for (std::size_t i = 0; i < schema.columns.size(); ++i) {
      const TableColumn& want = schema.columns[i];
      const TableColumn& got = tdef->columns()[i];  // in the order given
      SCOPED_TRACE(want.name);
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.type, want.type);
      EXPECT_EQ(got.number, want.number);
      EXPECT_EQ(got.varIndex, want.varIndex);
      // The reader reports fixed offset 0 for variable columns, whatever the schema held.
      EXPECT_EQ(got.fixedOffset, want.isFixed() ? want.fixedOffset : 0);
      EXPECT_EQ(got.length, want.length);
      EXPECT_EQ(got.flags, want.flags);
      // Every column reads back with sort order 0x0409 in both formats.
      EXPECT_EQ(got.sortOrder, 0x0409);
    }

    ASSERT_EQ(tdef->physicalIndexes().size(), 2u);
    const PhysicalIndex& pk = tdef->physicalIndexes()[0];
    EXPECT_EQ(pk.root, 7u);
    EXPECT_EQ(pk.usedPagesMap, makeRowPointer(6, 4));
    // The unique index reads back as 0x01 on Jet 3 but 0x81 on Jet 4, so the two formats differ by
    // bit 0x80.
    EXPECT_EQ(pk.flags, jet4 ? 0x81 : 0x01);
    const PhysicalIndex& byName = tdef->physicalIndexes()[1];
    ASSERT_EQ(byName.columns.size(), 2u);
    EXPECT_EQ(byName.columns[0].column, 1);
    EXPECT_TRUE(byName.columns[0].ascending);
    EXPECT_EQ(byName.columns[1].column, 0);
    EXPECT_FALSE(byName.columns[1].ascending);
    ASSERT_EQ(tdef->logicalIndexes().size(), 2u);
    const LogicalIndex& fk = tdef->logicalIndexes()[1];
    EXPECT_EQ(tdef->logicalIndexes()[0].name, "PrimaryKey");
    EXPECT_EQ(tdef->logicalIndexes()[0].indexType, 1);
    EXPECT_EQ(fk.name, "ByName");
    EXPECT_EQ(fk.physicalIndex, 1u);
    EXPECT_EQ(fk.relatedTableType, 2);
    EXPECT_EQ(fk.relatedIndex, 3);
    EXPECT_EQ(fk.relatedTable, 77u);
    EXPECT_EQ(fk.cascadeUpdates, 1);
    EXPECT_EQ(fk.indexType, 2);
    ASSERT_EQ(tdef->longValueMaps().size(), 1u);
    // The single long-value map belongs to column 3, Notes, the memo, as setLongValueMaps(3, …)
    // asked.
    EXPECT_EQ(tdef->longValueMaps()[0].column, 3);
    EXPECT_EQ(tdef->longValueMaps()[0].ownedMap, makeRowPointer(6, 2));
    EXPECT_EQ(tdef->longValueMaps()[0].freeMap, makeRowPointer(6, 3));
  }
}

// A table of 200 columns with long names needs several pages; the reader
// follows the chain and parses exactly the declared length.
TEST(TableDefinitionBuilderTest, LongDefinitionsSpanSeveralPages) {
  for (JetVersion version : {JetVersion::kJet4, JetVersion::kJet3}) {
    SCOPED_TRACE(version == JetVersion::kJet4 ? "Jet 4" : "Jet 3");
    TableSchema schema;
    schema.name = "Ancha";
    // Two hundred fixed Long columns with names near thirty characters overflow one page in either
    // format, so pagesFor must return at least three.
    for (int i = 0; i < 200; ++i) {
      schema.columns.push_back(makeColumn("Columna con un nombre largo " + std::to_string(i),
                                          column_type::kLong, 4, column_flag::kFixed));
    }
    layOutColumns(schema.columns);
    TableDefinitionBuilder builder(schema, version);
    auto definition = builder.definition();
    ASSERT_TRUE(definition.ok());
    const std::size_t count = TableDefinitionBuilder::pagesFor(definition->size(), version);
    EXPECT_GE(count, 3u);
    std::vector<PageNumber> numbers;
    // Pages are numbered from 2 in order, matching where readBack stores them, so the chain that
    // split writes leads the reader through each one.
    for (std::size_t i = 0; i < count; ++i) numbers.push_back(static_cast<PageNumber>(2 + i));
    const auto pages = TableDefinitionBuilder::split(*definition, numbers, version);
    // page() only serves a definition that fits one page, so here it fails with kInvalidArgument
    // and split is the way to write it.
    EXPECT_EQ(builder.page().status().code(), ErrorCode::kInvalidArgument);
    test::TempDir dir;
    auto tdef = readBack(dir, version, pages);
    ASSERT_TRUE(tdef.ok()) << tdef.status().message();
    EXPECT_EQ(tdef->pages().size(), count);
    EXPECT_EQ(tdef->parsedLength(), definition->size());
    ASSERT_EQ(tdef->columns().size(), 200u);
    EXPECT_EQ(tdef->columns()[199].name, "Columna con un nombre largo 199");
    // Fixed Long columns are packed four bytes apart, so the last one sits at 199 × 4 = 796.
    EXPECT_EQ(tdef->columns()[199].fixedOffset, 199 * 4);
  }
}

TEST(TableDefinitionBuilderTest, RefusesDefinitionsItCannotWrite) {
  struct Case {
    const char* name;
    std::function<void(TableSchema&)> change;
    // Each case uses Jet 4 by default; only the code-page case switches to Jet 3.
    JetVersion version = JetVersion::kJet4;
  } cases[] = {
      {"index over a missing column",
       [](TableSchema& s) { s.physicalIndexes[0].columns = {{9, true}}; }},
      {"index of eleven columns",
       [](TableSchema& s) {
         // Eleven key columns are refused even though each one names an existing column.
         s.physicalIndexes[0].columns = std::vector<IndexColumn>(11, IndexColumn{0, true});
       }},
      {"logical index without its physical index",
       [](TableSchema& s) { s.logicalIndexes[0].physicalIndex = 5; }},
      {"name not UTF-8", [](TableSchema& s) { s.columns[0].name = "\xff"; }},
      {"Jet 3 name outside the code page", [](TableSchema& s) { s.columns[0].name = "日本"; },
       JetVersion::kJet3},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSchema schema = sampleSchema();
    // Each case changes one field of a valid sample schema, so the refusal comes from that field
    // alone.
    c.change(schema);
    TableDefinitionBuilder builder(schema, c.version);
    // The refusal comes from definition() as kInvalidArgument, before any page is built.
    EXPECT_EQ(builder.definition().status().code(), ErrorCode::kInvalidArgument);
  }
}

}  // namespace
}  // namespace kov::jet
