// Row decoding on a hand-built Jet 3 table T(N Long fixed, S Text variable):
// rows longer than 256 bytes use a jump table, whose last byte may be a dummy.
#include "platform/jet/fault_text.h"
#include "platform/jet/read/row.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/jet/read/page_file.h"
#include "platform/jet/read/page_reader.h"
#include "platform/jet/read/table_definition.h"
#include "test_env.h"

namespace kov::jet {
namespace {

// Jet 3 tdef on page 2 of a three-page file.
//   0   02 01 'V' 'C' | next 0 | tdef_len
//   21  max_cols 2 | 23 var cols 1 | 25 cols 2 | 27 idx 0 | 31 real idx 0
//   43  column N: type 04, num 0, flags 0x03 (fixed), fixed_off 0, length 4
//   61  column S: type 0A, num 1, var_idx 0, flags 0x02, length 255
//   79  names: 01 'N' 01 'S'
std::vector<std::uint8_t> tdefPage() {
  // The buffer starts all zero, so every field left alone below reads as 0: the next-page pointer,
  // the index counts and N's fixed offset. That gives a single-page definition with no indexes.
  std::vector<std::uint8_t> p(kJet3PageSize, 0);
  p[0] = page_type::kTableDef;
  p[1] = 0x01;
  p[2] = 'V';
  p[3] = 'C';
  p[tdef::kJet3.tableType] = tdef::kUserTable;
  putU16(p, tdef::kJet3.maxCols, 2);
  putU16(p, tdef::kJet3.numVarCols, 1);
  putU16(p, tdef::kJet3.numCols, 2);
  // Each column descriptor is columnSize bytes long and starts at blockEnd. It holds the type at
  // +0, the column number at +1, the variable index at +3, the flags at +13 and the length at +16.
  std::size_t c = tdef::kJet3.blockEnd;
  p[c] = column_type::kLong;
  putU16(p, c + 1, 0);
  p[c + 13] = column_flag::kFixed | column_flag::kNullable;
  putU16(p, c + 16, 4);
  c += tdef::kJet3.columnSize;
  p[c] = column_type::kText;
  putU16(p, c + 1, 1);
  putU16(p, c + 3, 0);
  p[c + 13] = column_flag::kNullable;
  putU16(p, c + 16, 255);
  c += tdef::kJet3.columnSize;
  for (char name : {'N', 'S'}) {
    p[c++] = 1;
    p[c++] = static_cast<std::uint8_t>(name);
  }
  // The declared length is c, the offset just past the last name. DefinitionReadsBack checks it
  // against the length the reader parses.
  putU32(p, tdef::kLengthOffset, static_cast<std::uint32_t>(c));
  return p;
}

// A row: [cols][N: 4][S bytes][eod][offset S][jump bytes][var count 1][null mask].
std::vector<std::uint8_t> row(std::uint8_t columns, std::int32_t n, const std::string& s,
                              std::vector<std::uint8_t> jumps, std::uint8_t mask) {
  // The first byte is the column count the row was written with; passing 1 instead of 2 makes a
  // row from before column S.
  std::vector<std::uint8_t> r = {columns};
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  r.insert(r.end(), s.begin(), s.end());
  // S always starts at offset 5, after the count byte and N's four bytes, so its data ends at 5
  // plus its length. The cast keeps only the low byte: 300 characters give 305, stored as 49.
  const std::size_t eod = 5 + s.size();
  r.push_back(static_cast<std::uint8_t>(eod));
  r.push_back(5);
  // Jump bytes sit between the offsets and the variable count, so the whole row is 9 + s.size() +
  // jumps.size() bytes. For example, 300 characters and one jump give 310 bytes.
  r.insert(r.end(), jumps.begin(), jumps.end());
  r.push_back(1);
  // The null mask is the last byte: 0x03 marks both N and S present, while 0x01 leaves S null in
  // the cases below.
  r.push_back(mask);
  return r;
}

class Jet3RowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() / "t.mdb";
    std::vector<std::uint8_t> file(2 * kJet3PageSize, 0);
    auto tdef = tdefPage();
    file.insert(file.end(), tdef.begin(), tdef.end());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // PageFile::open reads the file.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    auto pf = PageFile::open(path_, kJet3PageSize);
    ASSERT_TRUE(pf.ok());
    reader_ = std::make_unique<PageReader>(std::move(*pf), JetVersion::kJet3, 0);
    auto t = TableDefinition::read(*reader_, 2, codePage_);
    ASSERT_TRUE(t.ok()) << t.status().message();
    table_ = std::make_unique<TableDefinition>(std::move(*t));
  }
  test::TempDir dir_;
  std::filesystem::path path_;
  CodePageDecoder codePage_{1252};
  std::unique_ptr<PageReader> reader_;
  std::unique_ptr<TableDefinition> table_;
};

TEST_F(Jet3RowTest, DefinitionReadsBack) {
  ASSERT_EQ(table_->columns().size(), 2u);
  EXPECT_EQ(table_->columns()[1].name, "S");
  EXPECT_EQ(table_->parsedLength(), table_->declaredLength());
}

TEST_F(Jet3RowTest, RowsDecode) {
  const std::string s300(300, 'x');  // eod 305: one real jump byte naming entry 1
  const std::string s250(250, 'y');  // 262 bytes, eod 255: the jump byte is a dummy
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool nPresent;
    std::int32_t n;
    bool sPresent;
    std::string s;
  };
  const Case cases[] = {
      {"short row", row(2, 7, "hola", {}, 0x03), true, 7, true, "hola"},
      {"row over 256 bytes with a real jump", row(2, -1, s300, {1}, 0x03), true, -1, true, s300},
      {"row over 256 bytes with a dummy jump", row(2, 9, s250, {0xFF}, 0x03), true, 9, true, s250},
      {"null text", row(2, 3, "", {}, 0x01), true, 3, false, ""},
      {"row written before the text column existed", row(1, 4, "", {}, 0x01), true, 4, false, ""},
  };
  RowDecoder decoder(*table_, *reader_, codePage_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Value> values;
    // 9 is the page the row is said to come from; the decoder puts it into faults, as the
    // corrupt-row test checks.
    Status st = decoder.decode(c.bytes, 9, values);
    ASSERT_TRUE(st.ok()) << st.message();
    // Every row yields one value per table column, even a row that records only one column; its
    // missing S comes back as a non-text value.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].kind == Value::Kind::kInteger, c.nPresent);
    if (c.nPresent) {
      EXPECT_EQ(values[0].integer, c.n);
    }
    EXPECT_EQ(values[1].kind == Value::Kind::kText, c.sPresent);
    if (c.sPresent) {
      EXPECT_EQ(values[1].bytes, c.s);
    }
  }
}

TEST_F(Jet3RowTest, RowsThatDoNotFitTheirBytesAreCorrupt) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // In the 12-byte row that row() builds for "abc" with no jumps, index size - 4 is 8, the eod
  // byte written as 8. Setting it to 0x40 makes it 64, beyond the row's end.
  auto offsetPastEod = row(2, 1, "abc", {}, 0x03);
  offsetPastEod[offsetPastEod.size() - 4] = 0x40;  // S starts after the eod
  // Each case is too short for what its own bytes ask. A count of 200 columns calls for more mask
  // bits than three bytes hold, and 60 variable offsets cannot fit in a seven-byte row.
  const Case cases[] = {
      {"empty row", {}},
      {"null mask longer than the row", {200, 1, 2}},
      {"variable count beyond the row", {2, 0, 0, 0, 0, 60, 0x03}},
      {"offset outside the variable data", offsetPastEod},
  };
  RowDecoder decoder(*table_, *reader_, codePage_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Value> values;
    Status st = decoder.decode(c.bytes, 9, values);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.code(), ErrorCode::kCorrupt);
    const Fault* f = faultOf(st);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, FaultKind::kRowLayout);
    EXPECT_EQ(f->page, 9u);
  }
}

// One layout reused from row to row, through rows of other shapes and
// rows that fail, holds each time what a layout of that row alone holds.
TEST_F(Jet3RowTest, ReusedLayoutMatchesAFreshOne) {
  auto pastEod = row(2, 1, "abc", {}, 0x03);
  pastEod[pastEod.size() - 4] = 0x40;
  const std::vector<std::vector<std::uint8_t>> rows = {
      row(2, -1, std::string(300, 'x'), {1}, 0x03),
      row(2, 7, "hola", {}, 0x03),
      pastEod,
      row(2, 9, std::string(250, 'y'), {0xFF}, 0x03),
      {200, 1, 2},
      row(1, 4, "", {}, 0x01),
      {},
      row(2, 3, "", {}, 0x01)};
  RowDecoder decoder(*table_, *reader_, codePage_);
  RowDecoder::Layout reused;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    // layout builds a new Layout each time while layoutInto overwrites the reused one. Because
    // failing rows come in between, every field must be rewritten by each call.
    auto fresh = decoder.layout(rows[i], 9);
    Status s = decoder.layoutInto(rows[i], 9, reused);
    ASSERT_EQ(s.ok(), fresh.ok());
    if (!s.ok()) {
      EXPECT_EQ(s.message(), fresh.status().message());
      continue;
    }
    EXPECT_EQ(reused.columnCount, fresh->columnCount);
    EXPECT_EQ(reused.fixedStart, fresh->fixedStart);
    EXPECT_EQ(reused.varSlots, fresh->varSlots);
    // Comparing data() pointers checks that both null masks point at the same bytes of rows[i],
    // not at bytes kept from an earlier row.
    EXPECT_EQ(reused.nullMask.data(), fresh->nullMask.data());
    EXPECT_EQ(reused.nullMask.size(), fresh->nullMask.size());
  }
}

TEST(ValueTextTest, CurrencyAndDecimalAreExactDecimalStrings) {
  // Currency is an integer count of ten-thousandths, so 35000 prints as 3.5000. INT64_MIN must
  // still print exactly.
  EXPECT_EQ(currencyToString(0), "0.0000");
  EXPECT_EQ(currencyToString(35000), "3.5000");
  EXPECT_EQ(currencyToString(-15), "-0.0015");
  EXPECT_EQ(currencyToString(INT64_MIN), "-922337203685477.5808");
  Decimal d;
  d.scale = 2;
  // words[3] holds the lowest 32 bits and scale places the point, so 1250 at scale 2 reads 12.50.
  d.words = {0, 0, 0, 1250};
  EXPECT_EQ(decimalToString(d), "12.50");
  d.negative = true;
  EXPECT_EQ(decimalToString(d), "-12.50");
  // words[2] is the next 32 bits up, and scale 0 prints no decimal point.
  d.words = {0, 0, 1, 0};  // 2^32
  d.scale = 0;
  EXPECT_EQ(decimalToString(d), "-4294967296");
  d.words = {0, 0, 0, 0};
  d.scale = 3;
  EXPECT_EQ(decimalToString(d), "0.000");
  // With all four words full the value is 2^128 - 1, and it prints in full.
  d.words = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  d.negative = false;
  d.scale = 0;
  EXPECT_EQ(decimalToString(d), "340282366920938463463374607431768211455");
}

}  // namespace
}  // namespace kov::jet
