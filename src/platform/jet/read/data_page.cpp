#include "platform/jet/read/data_page.h"

#include <string>

#include "platform/jet/fault.h"

namespace kov::jet {

Result<DataPage> DataPage::read(const PageReader& reader, PageNumber n) {
  auto page = reader.readTyped(n, page_type::kData);
  if (!page.ok()) return page.error();
  return wrap(std::move(*page), n, reader.version());
}

Result<DataPage> DataPage::wrap(PageBuffer page, PageNumber n, JetVersion version) {
  if ((*page)[0] != page_type::kData)
    return fault(FaultKind::kWrongPageType, n, page_type::kData, (*page)[0]);
  const bool jet4 = version == JetVersion::kJet4;
  const std::size_t countOffset =
      jet4 ? data_page::kJet4RowCountOffset : data_page::kJet3RowCountOffset;
  const std::size_t table = jet4 ? data_page::kJet4RowTableOffset : data_page::kJet3RowTableOffset;
  const unsigned rows = le16(page->data() + countOffset);
  if (rows > data_page::kMaxRows || !fits(page->size(), table, 2 * std::size_t{rows}))
    return fault(FaultKind::kRowTableOverflow, n, rows);
  return DataPage(std::move(page), n, table, rows);
}

Result<RowSlot> DataPage::slot(unsigned r) const {
  if (r >= rowCount_)
    return fault(FaultKind::kRowMissing, number_, r, rowCount_);
  const std::uint16_t entry = rowEntry(r);
  RowSlot s;
  s.start = entry & data_page::kRowOffsetMask;
  s.deleted = (entry & data_page::kRowDeletedFlag) != 0;
  s.lookup = (entry & data_page::kRowLookupFlag) != 0;
  const std::size_t pageSize = page_->size();
  s.end = static_cast<std::uint16_t>(r == 0 ? pageSize : (rowEntry(r - 1) & data_page::kRowOffsetMask));
  const std::size_t tableEnd = rowTable_ + 2 * std::size_t{rowCount_};
  if (s.start < tableEnd || s.end > pageSize || s.start > s.end)
    return fault(FaultKind::kRowOutOfPlace, number_, r);
  return s;
}

Result<std::uint32_t> DataPage::computedFreeSpace() const {
  std::size_t used = rowTable_ + 2 * std::size_t{rowCount_};
  for (unsigned r = 0; r < rowCount_; ++r) {
    auto s = slot(r);
    if (!s.ok()) return s.error();
    used += s->end - s->start;
  }
  if (used > page_->size()) return fault(FaultKind::kRowsOverfillPage, number_);
  return static_cast<std::uint32_t>(page_->size() - used);
}

Result<Bytes> readPointedRow(const PageReader& reader, std::uint32_t rowPointer,
                             PageBuffer& holder, bool deletedIsError) {
  const PageNumber page = rowPointerPage(rowPointer);
  const unsigned row = rowPointerRow(rowPointer);
  if (page == kNoPage || page >= reader.pageCount())
    return fault(FaultKind::kPageOutsideFile, page, page, reader.pageCount());
  auto dp = DataPage::read(reader, page);
  if (!dp.ok()) return dp.error();
  auto s = dp->slot(row);
  if (!s.ok()) return s.error();
  if (deletedIsError && s->deleted)
    return fault(FaultKind::kRowDeleted, page, row);
  holder = dp->buffer();
  return Bytes(holder->data() + s->start, static_cast<std::size_t>(s->end - s->start));
}

Result<MovedRow> followMovedRow(const PageReader& reader, Bytes pointerRow, PageNumber from) {
  if (pointerRow.size() < 4) return fault(FaultKind::kMovedRowNoPointer, from);
  const std::uint32_t pointer = le32(pointerRow.data());
  MovedRow out;
  out.page = rowPointerPage(pointer);
  out.row = rowPointerRow(pointer);
  if (out.page == kNoPage || out.page >= reader.pageCount())
    return fault(FaultKind::kPageOutsideFile, from, out.page, reader.pageCount());
  auto dp = DataPage::read(reader, out.page);
  if (!dp.ok()) return dp.error();
  auto slot = dp->slot(out.row);
  if (!slot.ok()) return slot.error();
  if (!slot->deleted || slot->lookup) return fault(FaultKind::kMovedRowTarget, out.page, out.row);
  out.holder = dp->buffer();
  out.bytes = Bytes(out.holder->data() + slot->start,
                    static_cast<std::size_t>(slot->end - slot->start));
  return out;
}

}  // namespace kov::jet
