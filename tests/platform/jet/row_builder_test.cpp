/*
 * Checks that RowBuilder and encodeRow lay out rows the way Jet's reader expects. A catalog row is
 * compared byte for byte, and a fixed-only row shows Booleans carried in the null mask. Bad values
 * are refused, Jet 3 jump bytes are decoded with the reader's own rule, and encodeRow must report
 * where each variable value starts. Columns go through layOutColumns before use, so fixed offsets
 * and variable indexes are set before any row is built.
 */
#include "platform/jet/write/row_builder.h"

#include <gtest/gtest.h>

#include "platform/jet/format/bytes.h"
#include "platform/jet/read/row.h"

namespace kov::jet {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

// Takes the columns by value, assigns their offsets in place and returns the laid-out copy.
std::vector<TableColumn> laidOut(std::vector<TableColumn> columns) {
  layOutColumns(columns);
  return columns;
}

// The columns of MSysObjects, in number order.
std::vector<TableColumn> catalogColumns() {
  constexpr std::uint8_t F = 0x13, V = 0x12;
  using namespace column_type;
  std::vector<TableColumn> c = {
      makeColumn("Id", kLong, 4, F),         makeColumn("ParentId", kLong, 4, F),   makeColumn("Name", kText, 510, V),
      makeColumn("Type", kInteger, 2, F),    makeColumn("DateCreate", kDateTime, 8, F),
      makeColumn("DateUpdate", kDateTime, 8, F), makeColumn("Owner", kBinary, 510, 0x32), makeColumn("Flags", kLong, 4, F),
      makeColumn("Database", kMemo, 0, V),   makeColumn("Connect", kMemo, 0, V),    makeColumn("ForeignName", kText, 510, V),
      makeColumn("RmtInfoShort", kBinary, 510, V), makeColumn("RmtInfoLong", kOle, 0, V), makeColumn("Lv", kOle, 0, V),
      makeColumn("LvProp", kOle, 0, V),      makeColumn("LvModule", kOle, 0, V),    makeColumn("LvExtra", kOle, 0, V)};
  layOutColumns(c);
  return c;
}

// Checks the row byte by byte. The fixed area follows the 2-byte column count, in the order Id,
// ParentId, Type, DateCreate, DateUpdate, Flags: 2+4+4+2+8+8+4 = 32 bytes, so Name starts at 0x20.
// Its 12 bytes end at 0x2c, where Owner's 2 bytes run to 0x2e.
TEST(RowBuilderTest, CatalogRowMatchesTheEngineLayout) {
  const auto columns = catalogColumns();
  const Bytes8 date = {0x4e, 0xfb, 0xd3, 0x3b, 0x3e, 0xab, 0xe4, 0x40};
  // The date bytes are turned into a double so that setDouble should write the same eight bytes
  // back.
  RowBuilder row(columns);
  row.setLong(0, 0x0F000001);
  row.setLong(1, 0x0F000000);
  row.setBytes(2, Bytes8{'T', 0, 'a', 0, 'b', 0, 'l', 0, 'e', 0, 's', 0});
  row.setInteger(3, 3);
  row.setDouble(4, leDouble(date.data()));
  row.setDouble(5, leDouble(date.data()));
  row.setBytes(6, Bytes8{0x65, 0x89});
  // Sets only the high bit, which lands little-endian as 00 00 00 80 in the Flags bytes.
  row.setLong(7, static_cast<std::int32_t>(0x80000000u));
  auto built = row.build();
  ASSERT_TRUE(built.ok()) << built.status().message();
  Bytes8 expected = {0x11, 0x00,                                          // 17 columns
                     0x01, 0x00, 0x00, 0x0f, 0x00, 0x00, 0x00, 0x0f,      // Id, ParentId
                     0x03, 0x00};                                         // Type
  expected.insert(expected.end(), date.begin(), date.end());              // DateCreate
  expected.insert(expected.end(), date.begin(), date.end());              // DateUpdate
  expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x80,                          // Flags
                                   'T', 0, 'a', 0, 'b', 0, 'l', 0, 'e', 0, 's', 0,  // Name at 0x20
                                   0x65, 0x89,                                      // Owner at 0x2c
                                   0x2e, 0x00});                                    // eod
  // Each unset variable column points at 0x2e, where the next value would start, so its length is
  // zero. That covers the memos, ForeignName and the binaries.
  for (int i = 0; i < 9; ++i) expected.insert(expected.end(), {0x2e, 0x00});  // slots 10..2
  // The offsets are stored in reverse column order after the data. The mask takes 3 bytes for 17
  // columns, and 0xff sets bits 0 to 7 because only columns 0 to 7 were given values.
  expected.insert(expected.end(), {0x2c, 0x00, 0x20, 0x00,   // slots 1, 0
                                   0x0b, 0x00,               // 11 variable columns
                                   0xff, 0x00, 0x00});       // columns 0-7 present
  EXPECT_EQ(*built, expected);
}

// Builds a row whose columns are all fixed.
TEST(RowBuilderTest, FixedOnlyRowAndBooleansInTheMask) {
  const auto columns = laidOut({makeColumn("A", column_type::kLong, 4, 0x13),
                                               makeColumn("B", column_type::kBoolean, 1, 0x13),
                                               makeColumn("C", column_type::kInteger, 2, 0x13),
                                               makeColumn("D", column_type::kBoolean, 1, 0x13)});
  RowBuilder row(columns);
  row.setInteger(2, -2);
  row.setBoolean(1, true);
  row.setBoolean(3, false);
  auto built = row.build();
  ASSERT_TRUE(built.ok());
  // 4 columns, A NULL (room kept), C = -2; mask: B true, C present.
  EXPECT_EQ(*built, (Bytes8{0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfe, 0xff, 0x06}));
}

// Each case sets one bad value on a fresh builder. The refusal shows up as kInvalidArgument from
// build(), not from the setter. The bad values are a 2-byte integer for a 4-byte Long, 6 bytes for
// a 4-byte text, column 7 of 3, and Boolean/bytes mismatches.
TEST(RowBuilderTest, RefusesValuesThatDoNotFitTheColumns) {
  const auto columns = laidOut({makeColumn("A", column_type::kLong, 4, 0x13),
                                               makeColumn("T", column_type::kText, 4, 0x12),
                                               makeColumn("B", column_type::kBoolean, 1, 0x13)});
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
    EXPECT_EQ(row.build().status().code(), ErrorCode::kInvalidArgument);
  }
}

// Jet 3 rows longer than 256 bytes carry jump bytes; the engine's reader
// finds every variable column again, at each row length around the 256-byte
// boundaries (where a dummy jump byte appears).
TEST(RowBuilderTest, Jet3JumpTableLocatesEveryVariableColumn) {
  const auto columns = laidOut({makeColumn("A", column_type::kLong, 4, 0x03),
                                makeColumn("T1", column_type::kText, 255, 0x02),
                                makeColumn("T2", column_type::kText, 255, 0x02),
                                makeColumn("T3", column_type::kBinary, 255, 0x02)});
  for (std::size_t total : {0, 100, 240, 248, 250, 251, 252, 253, 254, 255, 256, 300, 500, 507,
                            508, 509, 510, 512, 700, 765}) {
    SCOPED_TRACE("bytes " + std::to_string(total));
    // The total is split into thirds, and T3 takes the remainder: total 700 gives 233, 233 and 234
    // bytes.
    const Bytes8 t1(total / 3, 'a'), t2(total / 3, 'b'), t3(total - 2 * (total / 3), 'c');
    RowBuilder row(columns, JetVersion::kJet3);
    row.setLong(0, 7);
    row.setBytes(1, t1);
    row.setBytes(2, t2);
    row.setBytes(3, t3);
    auto built = row.build();
    ASSERT_TRUE(built.ok()) << built.status().message();
    EXPECT_EQ(built->size() > 256, total > 240);
    const std::size_t len = built->size();
    // One jump byte per full 256 bytes of row: a 300-byte row gives (299)/256 = 1, and a 513-byte
    // row gives 2.
    const std::size_t jumps = (len - 1) / 256;
    // The layout the reader computes (the reader's rule, written out).
    const std::size_t maskLen = 1, countPos = len - maskLen - 1;
    ASSERT_EQ((*built)[countPos], 3);
    const std::size_t firstOffsetPos = countPos - jumps - 1;
    std::size_t usable = jumps;
    // Position firstOffsetPos - 3 holds the end-of-data offset. If it falls in a lower 256-byte
    // block than the jump count reaches, one jump byte is the dummy and is not used.
    if ((firstOffsetPos - 3) / 256 < usable) --usable;
    std::vector<std::size_t> offsets(4);
    std::size_t used = 0;
    for (std::size_t k = 0; k <= 3; ++k) {
      while (used < usable && (*built)[countPos - 1 - used] == k) ++used;
      offsets[k] = (*built)[firstOffsetPos - k] + 256 * used;
    }
    // The values lie back to back, each running up to the next start; offsets[3] is the end of
    // data.
    EXPECT_EQ(Bytes8(built->begin() + offsets[0], built->begin() + offsets[1]), t1);
    EXPECT_EQ(Bytes8(built->begin() + offsets[1], built->begin() + offsets[2]), t2);
    EXPECT_EQ(Bytes8(built->begin() + offsets[2], built->begin() + offsets[3]), t3);
  }
}

// Where encodeRow says each variable value starts is where it lies, in both
// formats and on either side of Jet 3's 256-byte jumps; a null value's slot
// starts where the next one does.
TEST(RowBuilderTest, SlotStartsNameWhereEachVariableValueLies) {
  const auto columns = laidOut({makeColumn("A", column_type::kLong, 4, 0x03),
                                makeColumn("T1", column_type::kText, 255, 0x02),
                                makeColumn("T2", column_type::kText, 255, 0x02),
                                makeColumn("T3", column_type::kBinary, 255, 0x02)});
  const Bytes8 a = {7, 0, 0, 0};
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    for (std::size_t total : {0, 30, 250, 300, 700}) {
      for (bool nullMiddle : {false, true}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(version)) + " bytes " + std::to_string(total) +
                     (nullMiddle ? " null T2" : ""));
        const Bytes8 t1(total / 3, 'a'), t2(total / 3, 'b'), t3(total - 2 * (total / 3), 'c');
        const std::vector<ColumnValue> values = {
            {true, a}, {true, t1}, {!nullMiddle, nullMiddle ? Bytes() : Bytes(t2)}, {true, t3}};
        // A stray leading byte shows that the reported starts count from the row's own first byte,
        // not from the start of `out`. That is why `row` drops it.
        Bytes8 out = {0xEE};  // appended after what is there
        // Five stale entries are given, and encodeRow must leave exactly one start per variable
        // column.
        std::vector<std::size_t> starts = {99, 99, 99, 99, 99};
        ASSERT_TRUE(encodeRow(version, columns, 4, values, out, &starts).ok());
        ASSERT_EQ(starts.size(), 3u);
        const Bytes8 row(out.begin() + 1, out.end());
        const std::size_t t2Length = nullMiddle ? 0 : t2.size();
        EXPECT_EQ(Bytes8(row.begin() + starts[0], row.begin() + starts[0] + t1.size()), t1);
        // A null T2 has length zero, so T3 starts where T2 would. With total 30, T1 holds 10
        // bytes, and starts[1] and starts[2] are both starts[0] + 10.
        EXPECT_EQ(starts[1], starts[0] + t1.size());
        EXPECT_EQ(Bytes8(row.begin() + starts[1], row.begin() + starts[1] + t2Length),
                  nullMiddle ? Bytes8{} : t2);
        EXPECT_EQ(starts[2], starts[1] + t2Length);
        EXPECT_EQ(Bytes8(row.begin() + starts[2], row.begin() + starts[2] + t3.size()), t3);
      }
    }
  }
}

}  // namespace
}  // namespace kov::jet
