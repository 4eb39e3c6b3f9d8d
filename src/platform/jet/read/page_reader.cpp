#include "platform/jet/read/page_reader.h"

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
  auto page = std::make_shared<std::vector<std::uint8_t>>(file_.pageSize());
  Status s = file_.readPage(n, std::span<std::uint8_t>(*page));
  if (!s) return std::move(s).error();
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
