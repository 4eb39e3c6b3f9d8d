/*
 * Decodes a usage map row into the ascending, duplicate-free list of in-file pages it marks, plus
 * a count of marked pages past the end of the file. read fetches the row through its row pointer
 * and hands it to parse. parse picks the inline or reference layout from the kind byte and feeds
 * each bitmap to addBits, which sorts every set bit into the in-file list or the past-the-end
 * count.
 */
#include "platform/jet/read/usage_map.h"

#include <algorithm>
#include <bit>
#include <string>

#include "platform/jet/fault.h"
#include "platform/jet/read/data_page.h"

namespace kov::jet {

Result<UsageMap> UsageMap::read(const PageReader& reader, std::uint32_t rowPointer) {
  // The row bytes point into holder, so holder must stay alive until parse has returned.
  PageBuffer holder;
  auto row = readPointedRow(reader, rowPointer, holder);
  if (!row.ok()) return row.error();
  return parse(reader, *row, rowPointerPage(rowPointer));
}

void UsageMap::addBits(Bytes bitmap, std::uint64_t firstPage, PageNumber pageCount) {
  for (std::size_t byte = 0; byte < bitmap.size(); ++byte) {
    std::uint8_t bits = bitmap[byte];
    while (bits) {
      const int bit = std::countr_zero(bits);
      // Clears the lowest set bit, so only set bits are visited: for 0b1010, bit 1 is taken first,
      // then bit 3.
      bits &= static_cast<std::uint8_t>(bits - 1);
      const std::uint64_t page = firstPage + byte * 8 + static_cast<std::uint64_t>(bit);
      if (page < pageCount)
        pages_.push_back(static_cast<PageNumber>(page));
      else
        ++beyondFile_;
    }
  }
}

Result<UsageMap> UsageMap::parse(const PageReader& reader, Bytes row, PageNumber where) {
  UsageMap map;
  if (row.empty()) return fault(FaultKind::kUsageMapMalformed, where);
  map.kind_ = row[0];
  const PageNumber pageCount = reader.pageCount();
  if (map.kind_ == usage_map::kInline) {
    auto start = getU32(row, usage_map::kInlineStartOffset);
    if (!start) return fault(FaultKind::kUsageMapMalformed, where, map.kind_);
    map.addBits(row.subspan(usage_map::kInlineBitmapOffset), *start, pageCount);
  } else if (map.kind_ == usage_map::kReference) {
    const std::uint64_t perPage =
        (std::uint64_t{reader.pageSize()} - usage_map::kBitmapPageHeader) * 8;
    // Each reference is 4 bytes after the kind byte; a 9-byte row gives 2, and a trailing partial
    // reference is ignored.
    const std::size_t refs = (row.size() - 1) / 4;
    for (std::size_t i = 0; i < refs; ++i) {
      const PageNumber bitmapPage = le32(row.data() + 1 + 4 * i);
      // An empty slot still advances i, so later bitmap pages keep their page ranges.
      if (bitmapPage == kNoPage) continue;
      if (bitmapPage >= pageCount)
        return fault(FaultKind::kPageOutsideFile, where, bitmapPage, pageCount);
      auto page = reader.readTyped(bitmapPage, page_type::kUsageBitmap);
      if (!page.ok()) return page.error();
      map.bitmapPages_.push_back(bitmapPage);
      const std::uint64_t first = i * perPage;
      if (first >= pageCount) {
        // Only pages past the end: count them without materialising.
        for (std::size_t b = usage_map::kBitmapPageHeader; b < (*page)->size(); ++b)
          map.beyondFile_ += static_cast<unsigned>(std::popcount((**page)[b]));
        continue;
      }
      map.addBits(Bytes(**page).subspan(usage_map::kBitmapPageHeader), first, pageCount);
    }
  } else {
    return fault(FaultKind::kUsageMapMalformed, where, map.kind_);
  }
  // The sorted, deduplicated order is what lets contains use binary_search.
  std::sort(map.pages_.begin(), map.pages_.end());
  map.pages_.erase(std::unique(map.pages_.begin(), map.pages_.end()), map.pages_.end());
  return map;
}

bool UsageMap::contains(PageNumber page) const {
  return std::binary_search(pages_.begin(), pages_.end(), page);
}

}  // namespace kov::jet
