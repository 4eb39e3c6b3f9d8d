#include "platform/jet/write/data_page_builder.h"

#include <gtest/gtest.h>

#include "platform/jet/format/bytes.h"

namespace kov::jet {
namespace {

TEST(DataPageBuilderTest, RowsAreStackedFromTheEndWithExactFreeSpace) {
  DataPageBuilder builder(7);
  const std::vector<std::uint8_t> a(10, 0xaa), b(20, 0xbb), c(5, 0xcc);
  EXPECT_EQ(*builder.addRow(a), 0);
  EXPECT_EQ(*builder.addRow(b), 1);
  EXPECT_EQ(*builder.addRow(c), 2);
  const auto page = builder.page();
  ASSERT_EQ(page.size(), 4096u);
  //  01 01 <free> <owner 7> 00000000 <rows 3> <4086> <4066> <4061>
  EXPECT_EQ(page[0], 0x01);
  EXPECT_EQ(page[1], 0x01);
  EXPECT_EQ(le16(&page[2]), 4096 - 14 - 3 * 2 - 35);
  EXPECT_EQ(le32(&page[4]), 7u);
  EXPECT_EQ(le32(&page[8]), 0u);
  EXPECT_EQ(le16(&page[12]), 3);
  EXPECT_EQ(le16(&page[14]), 4086);
  EXPECT_EQ(le16(&page[16]), 4066);
  EXPECT_EQ(le16(&page[18]), 4061);
  EXPECT_EQ(page[4086], 0xaa);
  EXPECT_EQ(page[4095], 0xaa);
  EXPECT_EQ(page[4066], 0xbb);
  EXPECT_EQ(page[4061], 0xcc);
  EXPECT_EQ(page[4060], 0x00);
}

TEST(DataPageBuilderTest, RefusesRowsThatDoNotFit) {
  DataPageBuilder full(1);
  const std::size_t room = full.freeSpace() - 2;  // the row table entry takes 2 bytes
  ASSERT_TRUE(full.addRow(std::vector<std::uint8_t>(room, 1)).ok());
  EXPECT_EQ(full.freeSpace(), 0u);
  EXPECT_EQ(full.addRow(std::vector<std::uint8_t>(1, 1)).status().code(),
            ErrorCode::kInvalidArgument);

  DataPageBuilder many(1);
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(many.addRow(std::vector<std::uint8_t>(1, 1)).ok());
  EXPECT_FALSE(many.addRow(std::vector<std::uint8_t>(1, 1)).ok());  // row numbers are one byte
  EXPECT_EQ(many.rowCount(), 255u);

  DataPageBuilder empty(1);
  EXPECT_FALSE(empty.addRow({}).ok());
}

// A builder finished in place and reset makes each next page byte for byte
// as a new builder would, in both formats, whatever the page before held.
TEST(DataPageBuilderTest, AResetBuilderMakesTheSamePagesAsNewOnes) {
  const std::vector<std::vector<std::vector<std::uint8_t>>> pages = {
      {std::vector<std::uint8_t>(900, 0x11), std::vector<std::uint8_t>(700, 0x22)},
      {std::vector<std::uint8_t>(3, 0x33)},
      {},
      {std::vector<std::uint8_t>(40, 0x44), std::vector<std::uint8_t>(1, 0x55),
       std::vector<std::uint8_t>(12, 0x66)}};
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    DataPageBuilder reused(9, version);
    for (std::size_t n = 0; n < pages.size(); ++n) {
      SCOPED_TRACE("página " + std::to_string(n));
      DataPageBuilder fresh(9, version);
      for (const auto& row : pages[n]) {
        ASSERT_TRUE(fresh.addRow(row).ok());
        ASSERT_TRUE(reused.addRow(row).ok());
      }
      const std::vector<std::uint8_t> expected = fresh.page();
      EXPECT_EQ(reused.page(), expected);  // page() leaves the builder as it was
      const Bytes finished = reused.finish();
      EXPECT_EQ(std::vector<std::uint8_t>(finished.begin(), finished.end()), expected);
      reused.reset();
    }
  }
}

}  // namespace
}  // namespace kov::jet
