/*
 * Tests IndexLeafBuilder, which gathers key and row-pointer entries for an index owned by the
 * table-definition page given to its constructor and lays them into one leaf page. Entries are
 * sorted by key bytes, then by row, and each is written as the key followed by the row's page in 3
 * bytes and its row in 1. The page carries its free space at offset 2 and the owner at 4. A
 * bitmask of entry ends sits at 27, and the entries start at 480. Duplicate entries and entries
 * beyond the 3616 bytes of room make page() fail with kInvalidArgument.
 */
#include "platform/jet/write/index_leaf_builder.h"

#include <gtest/gtest.h>

#include "platform/jet/format/bytes.h"

namespace kov::jet {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

// Copies `length` bytes of `page` starting at `from`; the caller keeps that range inside the page.
Bytes8 slice(const Bytes8& page, std::size_t from, std::size_t length) {
  return Bytes8(page.begin() + from, page.begin() + from + length);
}

TEST(IndexLeafBuilderTest, EntriesAreSortedByKeyThenRowAndMasked) {
  IndexLeafBuilder builder(3);
  builder.add({0x7f, 0x90}, makeRowPointer(15, 2));
  builder.add({0x7f, 0x80, 0x05}, makeRowPointer(15, 1));
  builder.add({0x7f, 0x80}, makeRowPointer(15, 13));  // a prefix sorts first
  builder.add({0x7f, 0x80}, makeRowPointer(15, 0));   // equal keys by row
  // There are four entries but only three distinct keys, since the two {0x7f, 0x80} entries differ
  // only in their row.
  EXPECT_EQ(builder.distinctKeys(), 3u);
  auto page = builder.page();
  ASSERT_TRUE(page.isOk());
  const Bytes8& p = *page;
  EXPECT_EQ(p[0], 0x04);
  EXPECT_EQ(p[1], 0x01);
  EXPECT_EQ(le32(&p[4]), 3u);                      // owner tdef
  // Each entry takes its key plus 4 bytes of pointer, so 6 + 6 + 7 + 6 = 25 used bytes leave 3616
  // - 25 = 3591 free.
  EXPECT_EQ(le16(&p[2]), 3616 - (6 + 6 + 7 + 6));  // free space
  // Entries: key, then page (3 bytes big-endian) and row.
  EXPECT_EQ(slice(p, 480, 25), (Bytes8{0x7f, 0x80, 0x00, 0x00, 0x0f, 0x00,         //
                                       0x7f, 0x80, 0x00, 0x00, 0x0f, 0x0d,         //
                                       0x7f, 0x80, 0x05, 0x00, 0x00, 0x0f, 0x01,   //
                                       0x7f, 0x90, 0x00, 0x00, 0x0f, 0x02}));
  // The byte just past the last entry stays zero.
  EXPECT_EQ(p[480 + 25], 0x00);
  // Entry ends at 6, 12, 19, 25 bytes: bits 6, 12, 19, 25 of the mask at 27.
  EXPECT_EQ(slice(p, 27, 5), (Bytes8{0x40, 0x10, 0x08, 0x02, 0x00}));
}

TEST(IndexLeafBuilderTest, EmptyIndexIsAnEmptyRootLeaf) {
  // With no entries all 3616 bytes are free, and every byte past the first 8 of the 4096-byte page
  // is zero.
  auto page = IndexLeafBuilder(5).page();
  ASSERT_TRUE(page.isOk());
  EXPECT_EQ(le16(&(*page)[2]), 3616);
  EXPECT_EQ(std::count((*page).begin() + 8, (*page).end(), 0), 4096 - 8);
}

TEST(IndexLeafBuilderTest, RefusesDuplicatesAndOverflow) {
  IndexLeafBuilder duplicate(3);
  duplicate.add({0x7f, 0x01}, makeRowPointer(9, 1));
  // The same key with the same row pointer twice is refused, not merged.
  duplicate.add({0x7f, 0x01}, makeRowPointer(9, 1));
  EXPECT_EQ(duplicate.page().status().code(), Status::Code::kInvalidArgument);

  // 226 entries of 16 bytes fill the 3616 bytes exactly; one more does not fit.
  IndexLeafBuilder full(3);
  // Each entry is a 12-byte key plus 4 bytes, and the distinct row numbers keep the equal keys
  // from being duplicates.
  for (std::uint32_t i = 0; i < 226; ++i) full.add(Bytes8(12, 0x7f), makeRowPointer(20, i));
  auto exact = full.page();
  ASSERT_TRUE(exact.isOk()) << exact.status().message();
  EXPECT_EQ(le16(&(*exact)[2]), 0);
  // The 227th entry needs 16 more bytes on a page that has 0 left.
  full.add(Bytes8(12, 0x7e), makeRowPointer(21, 0));
  EXPECT_EQ(full.page().status().code(), Status::Code::kInvalidArgument);
}

}  // namespace
}  // namespace kov::jet
