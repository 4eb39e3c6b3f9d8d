#include "platform/jet/read/page_reader.h"

#include <algorithm>
#include <bit>

#include "platform/jet/fault.h"
#include "platform/jet/format/rc4.h"

namespace kov::jet {

PageReader::PageReader(PageFile file, JetVersion version, std::uint32_t databaseKey)
    : file_(std::move(file)), version_(version), databaseKey_(databaseKey) {
  cache_.resize(kCacheSlots);
  streams_.resize(kStreams);
}

void PageReader::retire(Stream& s) const {
  // Judged by its own length: runs are given up some time after they were
  // read, when the length may have moved on.
  if (s.pages > 1) {
    const auto read = static_cast<PageNumber>(std::popcount(s.used));
    if (read * 2 < s.pages)
      runPages_ = std::max<PageNumber>(2, s.pages / 2);
    else if (read * 4 >= s.pages * 3)
      runPages_ = std::min(kRunPages, s.pages * 2);
    else
      runPages_ = s.pages;
  }
  s.pages = 0;
  s.used = 0;
}

Status PageReader::fetch(PageNumber n, std::vector<std::uint8_t>& out) const {
  const std::size_t size = file_.pageSize();
  Stream* hit = nullptr;
  Stream* next = nullptr;  // the stream n continues
  Stream* oldest = &streams_[0];
  for (Stream& s : streams_) {
    if (s.contains(n)) hit = &s;
    // A stream goes on past the end of its run, or from a single read.
    const PageNumber last = s.pages != 0 ? s.start + s.pages - 1 : s.lastMiss;
    if (n > last && n - last <= kScanGap && s.lastUse != 0) next = &s;
    if (s.lastUse < oldest->lastUse) oldest = &s;
  }
  if (!hit && next) {
    retire(*next);
    next->pages = std::min<PageNumber>(runPages_, file_.pageCount() - n);
    next->run.resize(std::size_t{next->pages} * size);
    Status s = file_.readPages(n, std::span<std::uint8_t>(next->run));
    if (!s.ok()) {
      next->pages = 0;
      return s;
    }
    next->start = n;
    hit = next;
  }
  if (hit) {
    const auto from = hit->run.begin() + static_cast<std::ptrdiff_t>((n - hit->start) * size);
    std::copy(from, from + static_cast<std::ptrdiff_t>(size), out.begin());
    hit->used |= std::uint32_t{1} << (n - hit->start);
    hit->lastUse = clock_;
    if (hit == next) hit->lastMiss = n;
    return Status::OK();
  }
  // A read no scan covers may begin one.
  retire(*oldest);
  oldest->lastMiss = n;
  oldest->lastUse = clock_;
  return file_.readPage(n, std::span<std::uint8_t>(out));
}

Result<PageBuffer> PageReader::read(PageNumber n) const {
  ++clock_;
  // Most reads ask again for the page read last (rows and long values that
  // lie together): that slot is looked at before the others.
  if (Slot& last = cache_[lastSlot_]; last.buffer && last.page == n) {
    last.lastUse = clock_;
    return PageBuffer(last.buffer);
  }
  Slot* victim = &cache_[0];
  for (Slot& slot : cache_) {
    if (slot.buffer && slot.page == n) {
      slot.lastUse = clock_;
      lastSlot_ = static_cast<std::size_t>(&slot - cache_.data());
      return PageBuffer(slot.buffer);
    }
    if (!slot.buffer || slot.lastUse < victim->lastUse) victim = &slot;
    if (!victim->buffer) break;
  }
  if (n >= file_.pageCount()) return fault(FaultKind::kPageOutsideFile, n, n, file_.pageCount());
  // The victim's buffer is reused when no caller still holds it.
  std::shared_ptr<std::vector<std::uint8_t>> page;
  if (victim->buffer && victim->buffer.use_count() == 1)
    page = std::move(victim->buffer);
  else
    page = std::make_shared<std::vector<std::uint8_t>>(file_.pageSize());
  victim->buffer.reset();
  Status s = fetch(n, *page);
  if (!s.ok()) return std::move(s).error();
  ++pagesRead_;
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
  lastSlot_ = static_cast<std::size_t>(victim - cache_.data());
  return PageBuffer(std::move(page));
}

Result<PageBuffer> PageReader::readTyped(PageNumber n, std::uint8_t type) const {
  auto page = read(n);
  if (!page.ok()) return page.error();
  const std::uint8_t actual = (**page)[0];
  if (actual != type) return fault(FaultKind::kWrongPageType, n, type, actual);
  return page;
}

}  // namespace kov::jet
