/*
 * Checks that UsageMapBuilder writes an inline usage-map row: a kind byte of 0, the start page as
 * four little-endian bytes, then a 64-byte bitmap where bit page − start stands for each page.
 * Pages outside that window are refused and leave the row untouched, and addFrom fills every page
 * from the one given onward.
 */
#include "platform/jet/write/usage_map_builder.h"

#include <gtest/gtest.h>

namespace kov::jet {
namespace {

TEST(UsageMapBuilderTest, PagesBecomeBitsFromTheStartPage) {
  UsageMapBuilder map(16);
  ASSERT_TRUE(map.add(16).ok());
  ASSERT_TRUE(map.add(25).ok());
  // 527 = 16 + 64 × 8 − 1.
  ASSERT_TRUE(map.add(527).ok());  // last page a 64-byte bitmap reaches
  const auto row = map.row();
  ASSERT_EQ(row.size(), 69u);
  EXPECT_EQ(row[0], 0x00);                                         // inline map
  EXPECT_EQ((std::vector<std::uint8_t>(row.begin() + 1, row.begin() + 5)),
            (std::vector<std::uint8_t>{16, 0, 0, 0}));             // start page
  EXPECT_EQ(row[5], 0x01);                                         // page 16
  // Page 25 is bit 9, which is bit 1 of the second bitmap byte.
  EXPECT_EQ(row[6], 0x02);                                         // page 25
  EXPECT_EQ(row[68], 0x80);                                        // page 527
}

TEST(UsageMapBuilderTest, PagesOutsideTheBitmapAreRefused) {
  UsageMapBuilder map(16);
  EXPECT_EQ(map.add(15).code(), ErrorCode::kInvalidArgument);
  EXPECT_EQ(map.add(528).code(), ErrorCode::kInvalidArgument);
  EXPECT_EQ(map.row(), UsageMapBuilder(16).row());
}

TEST(UsageMapBuilderTest, AddFromSetsEveryLaterPage) {
  UsageMapBuilder map;
  map.addFrom(16);  // the free pages of a 16-page file
  const auto row = map.row();
  EXPECT_EQ(row[5], 0x00);
  EXPECT_EQ(row[6], 0x00);
  for (std::size_t i = 7; i < row.size(); ++i) EXPECT_EQ(row[i], 0xff) << i;
}

}  // namespace
}  // namespace kov::jet
