// TableDefinitionBuilder: what it lays out is read back by the engine's own
// reader, TableDefinition, field by field.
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

std::vector<ColumnDefinition> sampleColumns() {
  constexpr std::uint8_t kFixed = column_flag::kFixed | column_flag::kNullable;
  constexpr std::uint8_t kVariable = column_flag::kNullable;
  return {
      {"Id", column_type::kLong, 4, kFixed | column_flag::kAutoNumber},
      {"Name", column_type::kText, 100, kVariable},
      {"active", column_type::kBoolean, 1, kFixed},
      {"Notes", column_type::kMemo, 0, kVariable},
      {"Amount", column_type::kDouble, 8, kFixed},
      {"código", column_type::kText, 20, kVariable},
  };
}

// Reads the definition back from a file whose page 2 holds `tdef`.
Result<TableDefinition> readBack(const test::TempDir& dir, const std::vector<std::uint8_t>& tdef) {
  const fs::path file = dir.path() / "t.mdb";
  std::vector<std::uint8_t> bytes(3 * 4096, 0);
  std::copy(tdef.begin(), tdef.end(), bytes.begin() + 2 * 4096);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  auto pages = PageFile::open(file, 4096);
  if (!pages) return pages.status();
  PageReader reader(std::move(*pages), JetVersion::kJet4, 0);
  return TableDefinition::read(reader, 2, CodePageDecoder(1252));
}

TEST(TableDefinitionBuilderTest, ColumnsAreNumberedAndPlacedInTheOrderGiven) {
  TableDefinitionBuilder builder(sampleColumns());
  struct Expect {
    std::uint16_t number, varIndex, fixedOffset;
  } expected[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 2, 4}, {5, 2, 0}};
  ASSERT_EQ(builder.columns().size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(builder.columns()[i].name);
    EXPECT_EQ(builder.columns()[i].number, expected[i].number);
    EXPECT_EQ(builder.columns()[i].varIndex, expected[i].varIndex);
    EXPECT_EQ(builder.columns()[i].fixedOffset, expected[i].fixedOffset);
  }
}

TEST(TableDefinitionBuilderTest, ReaderReadsBackEveryField) {
  TableDefinitionBuilder builder(sampleColumns());
  builder.setRowCount(42);
  builder.setUsageMaps(makeRowPointer(6, 0), makeRowPointer(6, 1));
  builder.setLongValueMaps(3, makeRowPointer(6, 2), makeRowPointer(6, 3));
  builder.addIndex({"PrimaryKey", {0}, index_flag::kUnique, true, makeRowPointer(6, 4), 7, 42});
  builder.addIndex({"ByName", {1, 0}, 0, false, makeRowPointer(6, 5), 8, 40});
  auto page = builder.page();
  ASSERT_TRUE(page.isOk()) << page.status().message();
  const std::uint32_t length = le32(&(*page)[8]);
  EXPECT_EQ(le16(&(*page)[2]), 4096 - 8 - length);  // free space minus 8
  EXPECT_EQ(le32(&(*page)[4]), 0u);                 // no continuation page
  EXPECT_EQ((*page)[40], 'N');

  test::TempDir dir;
  auto tdef = readBack(dir, *page);
  ASSERT_TRUE(tdef.isOk()) << tdef.status().message();
  EXPECT_EQ(tdef->declaredLength(), length);
  EXPECT_EQ(tdef->parsedLength(), length);
  EXPECT_EQ(tdef->rowCount(), 42u);
  EXPECT_EQ(tdef->maxColumns(), 6);
  EXPECT_EQ(tdef->variableColumns(), 3);
  EXPECT_EQ(tdef->ownedPagesMap(), makeRowPointer(6, 0));
  EXPECT_EQ(tdef->freePagesMap(), makeRowPointer(6, 1));

  // Definitions come sorted by name, whatever the case.
  std::vector<std::string> names;
  for (const TableColumn& c : tdef->columns()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"active", "Amount", "código", "Id", "Name", "Notes"}));
  for (const ColumnDefinition& want : builder.columns()) {
    SCOPED_TRACE(want.name);
    const int at = tdef->findColumn(want.name);
    ASSERT_GE(at, 0);
    const TableColumn& got = tdef->columns()[at];
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.varIndex, want.varIndex);
    EXPECT_EQ(got.fixedOffset, want.fixedOffset);
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.sortOrder, 0x0409);
  }

  ASSERT_EQ(tdef->physicalIndexes().size(), 2u);
  const PhysicalIndex& pk = tdef->physicalIndexes()[0];
  EXPECT_EQ(pk.root, 7u);
  EXPECT_EQ(pk.usedPagesMap, makeRowPointer(6, 4));
  EXPECT_EQ(pk.flags, 0x81);
  ASSERT_EQ(pk.columns.size(), 1u);
  const PhysicalIndex& byName = tdef->physicalIndexes()[1];
  ASSERT_EQ(byName.columns.size(), 2u);
  EXPECT_EQ(byName.columns[0].column, 1);
  EXPECT_EQ(byName.columns[1].column, 0);
  EXPECT_TRUE(byName.columns[0].ascending);
  EXPECT_EQ(byName.flags, 0x80);
  ASSERT_EQ(tdef->logicalIndexes().size(), 2u);
  EXPECT_EQ(tdef->logicalIndexes()[0].name, "ByName");  // sorted by name
  EXPECT_EQ(tdef->logicalIndexes()[0].physicalIndex, 1u);
  EXPECT_EQ(tdef->logicalIndexes()[0].indexType, 0);
  EXPECT_EQ(tdef->logicalIndexes()[1].name, "PrimaryKey");
  EXPECT_EQ(tdef->logicalIndexes()[1].physicalIndex, 0u);
  EXPECT_EQ(tdef->logicalIndexes()[1].indexType, 1);
  EXPECT_EQ(tdef->logicalIndexes()[1].relatedIndex, -1);
  ASSERT_EQ(tdef->longValueMaps().size(), 1u);
  EXPECT_EQ(tdef->longValueMaps()[0].column, 3);
  EXPECT_EQ(tdef->longValueMaps()[0].ownedMap, makeRowPointer(6, 2));
  EXPECT_EQ(tdef->longValueMaps()[0].freeMap, makeRowPointer(6, 3));
}

TEST(TableDefinitionBuilderTest, RefusesDefinitionsItCannotWrite) {
  auto withMaps = [](TableDefinitionBuilder& b) { b.setLongValueMaps(3, 0x600, 0x601); };
  struct Case {
    const char* name;
    std::function<void(TableDefinitionBuilder&)> change;
    std::vector<ColumnDefinition> columns;
  } cases[] = {
      {"Memo without usage maps", [](TableDefinitionBuilder&) {}, sampleColumns()},
      {"index over a missing column",
       [&](TableDefinitionBuilder& b) { withMaps(b); b.addIndex({"X", {9}, 0, false, 0, 7, 0}); },
       sampleColumns()},
      {"index of eleven columns",
       [&](TableDefinitionBuilder& b) {
         withMaps(b);
         b.addIndex({"X", std::vector<std::uint16_t>(11, 0), 0, false, 0, 7, 0});
       },
       sampleColumns()},
      {"name not UTF-8", [](TableDefinitionBuilder&) {},
       {{"\xff", column_type::kLong, 4, column_flag::kFixed}}},
      {"too large for one page", [](TableDefinitionBuilder&) {},
       std::vector<ColumnDefinition>(60, {std::string(64, 'c'), column_type::kLong, 4,
                                          column_flag::kFixed})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableDefinitionBuilder builder(c.columns);
    c.change(builder);
    EXPECT_EQ(builder.page().status().code(), Status::Code::kInvalidArgument);
  }
}

}  // namespace
}  // namespace kov::jet
