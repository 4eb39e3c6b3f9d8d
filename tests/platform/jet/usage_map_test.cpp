// Usage maps: inline bitmaps with a start page, reference maps through
// bitmap pages, and the faults a map row can have.
#include "platform/jet/read/usage_map.h"

#include <gtest/gtest.h>

#include <optional>

#include "page_fixture.h"
#include "platform/jet/fault.h"

namespace kov::jet {
namespace {

using test_pages::dataPage;
using test_pages::Page;
using test_pages::PagesFile;

// Lays out an inline map row: the kind byte, the start page at its offset and the bitmap after it,
// with zeros elsewhere.
Page inlineMap(std::uint32_t start, std::vector<std::uint8_t> bitmap) {
  Page row(usage_map::kInlineBitmapOffset + bitmap.size(), 0);
  row[0] = usage_map::kInline;
  putU32(row, usage_map::kInlineStartOffset, start);
  putBytes(row, usage_map::kInlineBitmapOffset, bitmap);
  return row;
}

TEST(UsageMapTest, MapsDecodeToTheirPages) {
  Page bitmapPage(kJet4PageSize, 0);
  bitmapPage[0] = page_type::kUsageBitmap;
  bitmapPage[1] = 0x01;
  bitmapPage[4] = 0x82;  // pages 1 and 7
  Page reference = {usage_map::kReference, 4, 0, 0, 0, 0, 0, 0, 0};  // page 4, then none
  Page badReference = {usage_map::kReference, 2, 0, 0, 0};            // page 2 is not type 5
  Page farReference = {usage_map::kReference, 0xE8, 0x03, 0, 0};      // page 1000
  // Page 3 holds seven map rows, numbered 0 to 6. Page 4 is the bitmap page that the good
  // reference row points at.
  const std::map<PageNumber, Page> pages = {
      {3, dataPage(0, {inlineMap(0, {0x06, 0x01}),    // pages 1, 2, 8
                       inlineMap(8, {0x01, 0x00, 0x80}),  // page 8, and 31 beyond the file
                       reference, badReference, farReference, {0x07, 0, 0}, {}})},
      {4, bitmapPage}};
  // The file is 12 pages long. Bits for pages past it are counted in pagesBeyondFile instead of
  // listed: the second inline map's bit 23 from start 8 is page 31, so it lists only 8 and counts
  // 1.
  PagesFile file(12, pages);

  struct Case {
    const char* name;
    unsigned row;
    std::vector<PageNumber> pages;
    std::uint64_t beyond;
    std::optional<FaultKind> error;
  };
  const Case cases[] = {
      {"inline from page 0", 0, {1, 2, 8}, 0, {}},
      {"inline from page 8, bits past the end", 1, {8}, 1, {}},
      {"reference through a bitmap page", 2, {1, 7}, 0, {}},
      {"reference to a page that is not a bitmap", 3, {}, 0, FaultKind::kWrongPageType},
      {"reference past the end of the file", 4, {}, 0, FaultKind::kPageOutsideFile},
      {"unknown kind", 5, {}, 0, FaultKind::kUsageMapMalformed},
      {"empty row", 6, {}, 0, FaultKind::kUsageMapMalformed},
      {"row pointer to a missing row", 9, {}, 0, FaultKind::kRowMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reads row c.row of page 3; row 9 lies past the seven rows there, hence
    // kRowMissing.
    auto map = UsageMap::read(file.reader(), makeRowPointer(3, c.row));
    if (c.error) {
      ASSERT_FALSE(map.ok());
      EXPECT_EQ(map.status().code(), ErrorCode::kCorrupt);
      // A failing read must still be a corrupt status whose fault names the specific kind.
      const Fault* f = faultOf(map.status());
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->kind, *c.error);
      continue;
    }
    ASSERT_TRUE(map.ok());
    EXPECT_EQ(map->pages(), c.pages);
    EXPECT_EQ(map->pagesBeyondFile(), c.beyond);
  }
}

}  // namespace
}  // namespace kov::jet
