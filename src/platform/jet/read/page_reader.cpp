#include "platform/jet/read/page_reader.h"

#include <algorithm>

#include "platform/jet/fault.h"
#include "platform/jet/format/rc4.h"

namespace kov::jet {

PageReader::PageReader(PageFile file, JetVersion version, std::uint32_t databaseKey)
    : file_(std::move(file)), version_(version), databaseKey_(databaseKey) {
  cache_.resize(kCacheSlots);
}

Result<PageBuffer> PageReader::read(PageNumber n) const {
  ++clock_;
  Slot* victim = &cache_[0];
  for (Slot& slot : cache_) {
    if (slot.buffer && slot.page == n) {
      slot.lastUse = clock_;
      return slot.buffer;
    }
    if (!slot.buffer || slot.lastUse < victim->lastUse) victim = &slot;
    if (!victim->buffer) break;
  }
  const std::size_t size = file_.pageSize();
  auto page = std::make_shared<std::vector<std::uint8_t>>(size);
  if (n >= file_.pageCount()) return fault(FaultKind::kPageOutsideFile, n, n, file_.pageCount());
  const bool scan = n > lastMiss_ && n - lastMiss_ <= kScanGap;
  lastMiss_ = n;
  if (!(n >= runStart_ && n - runStart_ < runPages_) && scan) {
    runPages_ = std::min<PageNumber>(kRunPages, file_.pageCount() - n);
    run_.resize(std::size_t{runPages_} * size);
    Status s = file_.readPages(n, std::span<std::uint8_t>(run_));
    if (!s) {
      runPages_ = 0;
      return std::move(s).error();
    }
    runStart_ = n;
  }
  if (n >= runStart_ && n - runStart_ < runPages_) {
    const auto from = run_.begin() + static_cast<std::ptrdiff_t>((n - runStart_) * size);
    std::copy(from, from + static_cast<std::ptrdiff_t>(size), page->begin());
  } else {
    Status s = file_.readPage(n, std::span<std::uint8_t>(*page));
    if (!s) return std::move(s).error();
  }
  if (databaseKey_ != 0 && n != 0) {
    const std::uint32_t k = databaseKey_ ^ n;
    const std::uint8_t key[4] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                                 static_cast<std::uint8_t>(k >> 16),
                                 static_cast<std::uint8_t>(k >> 24)};
    rc4Apply(key, *page);
  }
  victim->page = n;
  victim->buffer = page;
  victim->lastUse = clock_;
  return PageBuffer(page);
}

Result<PageBuffer> PageReader::readTyped(PageNumber n, std::uint8_t type) const {
  auto page = read(n);
  if (!page) return page.error();
  const std::uint8_t actual = (**page)[0];
  if (actual != type) return fault(FaultKind::kWrongPageType, n, type, actual);
  return page;
}

}  // namespace kov::jet
