#include "platform/jet/write/row_builder.h"

#include <gtest/gtest.h>

#include "platform/jet/format/bytes.h"

namespace kov::jet {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

// The columns of MSysObjects, in number order.
std::vector<ColumnDefinition> catalogColumns() {
  constexpr std::uint8_t F = 0x13, V = 0x12;
  using namespace column_type;
  std::vector<ColumnDefinition> c = {
      {"Id", kLong, 4, F},         {"ParentId", kLong, 4, F},   {"Name", kText, 510, V},
      {"Type", kInteger, 2, F},    {"DateCreate", kDateTime, 8, F},
      {"DateUpdate", kDateTime, 8, F}, {"Owner", kBinary, 510, 0x32}, {"Flags", kLong, 4, F},
      {"Database", kMemo, 0, V},   {"Connect", kMemo, 0, V},    {"ForeignName", kText, 510, V},
      {"RmtInfoShort", kBinary, 510, V}, {"RmtInfoLong", kOle, 0, V}, {"Lv", kOle, 0, V},
      {"LvProp", kOle, 0, V},      {"LvModule", kOle, 0, V},    {"LvExtra", kOle, 0, V}};
  return TableDefinitionBuilder(c).columns();
}

TEST(RowBuilderTest, CatalogRowMatchesTheEngineLayout) {
  const auto columns = catalogColumns();
  const Bytes8 date = {0x4e, 0xfb, 0xd3, 0x3b, 0x3e, 0xab, 0xe4, 0x40};
  RowBuilder row(columns);
  row.setLong(0, 0x0F000001);
  row.setLong(1, 0x0F000000);
  row.setBytes(2, Bytes8{'T', 0, 'a', 0, 'b', 0, 'l', 0, 'e', 0, 's', 0});
  row.setInteger(3, 3);
  row.setDouble(4, leDouble(date.data()));
  row.setDouble(5, leDouble(date.data()));
  row.setBytes(6, Bytes8{0x65, 0x89});
  row.setLong(7, static_cast<std::int32_t>(0x80000000u));
  auto built = row.build();
  ASSERT_TRUE(built.isOk()) << built.status().message();
  Bytes8 expected = {0x11, 0x00,                                          // 17 columns
                     0x01, 0x00, 0x00, 0x0f, 0x00, 0x00, 0x00, 0x0f,      // Id, ParentId
                     0x03, 0x00};                                         // Type
  expected.insert(expected.end(), date.begin(), date.end());              // DateCreate
  expected.insert(expected.end(), date.begin(), date.end());              // DateUpdate
  expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x80,                          // Flags
                                   'T', 0, 'a', 0, 'b', 0, 'l', 0, 'e', 0, 's', 0,  // Name at 0x20
                                   0x65, 0x89,                                      // Owner at 0x2c
                                   0x2e, 0x00});                                    // eod
  for (int i = 0; i < 9; ++i) expected.insert(expected.end(), {0x2e, 0x00});  // slots 10..2
  expected.insert(expected.end(), {0x2c, 0x00, 0x20, 0x00,   // slots 1, 0
                                   0x0b, 0x00,               // 11 variable columns
                                   0xff, 0x00, 0x00});       // columns 0-7 present
  EXPECT_EQ(*built, expected);
}

TEST(RowBuilderTest, FixedOnlyRowAndBooleansInTheMask) {
  const auto columns = TableDefinitionBuilder({{"A", column_type::kLong, 4, 0x13},
                                               {"B", column_type::kBoolean, 1, 0x13},
                                               {"C", column_type::kInteger, 2, 0x13},
                                               {"D", column_type::kBoolean, 1, 0x13}})
                           .columns();
  RowBuilder row(columns);
  row.setInteger(2, -2);
  row.setBoolean(1, true);
  row.setBoolean(3, false);
  auto built = row.build();
  ASSERT_TRUE(built.isOk());
  // 4 columns, A NULL (room kept), C = -2; mask: B true, C present.
  EXPECT_EQ(*built, (Bytes8{0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfe, 0xff, 0x06}));
}

TEST(RowBuilderTest, RefusesValuesThatDoNotFitTheColumns) {
  const auto columns = TableDefinitionBuilder({{"A", column_type::kLong, 4, 0x13},
                                               {"T", column_type::kText, 4, 0x12},
                                               {"B", column_type::kBoolean, 1, 0x13}})
                           .columns();
  struct Case {
    const char* name;
    std::function<void(RowBuilder&)> set;
  } cases[] = {
      {"fixed value of the wrong length", [](RowBuilder& r) { r.setInteger(0, 1); }},
      {"variable value too long", [](RowBuilder& r) { r.setBytes(1, Bytes8(6, 'x')); }},
      {"column that does not exist", [](RowBuilder& r) { r.setLong(7, 1); }},
      {"boolean set as bytes", [](RowBuilder& r) { r.setBytes(2, Bytes8{1}); }},
      {"boolean setter on a Long", [](RowBuilder& r) { r.setBoolean(0, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowBuilder row(columns);
    c.set(row);
    EXPECT_EQ(row.build().status().code(), Status::Code::kInvalidArgument);
  }
}

}  // namespace
}  // namespace kov::jet
