#include "platform/jet/read/data_page.h"

#include <string>

#include "platform/jet/format/corruption.h"

namespace kov::jet {

Result<DataPage> DataPage::read(const PageReader& reader, PageNumber n) {
  auto page = reader.readTyped(n, page_type::kData, "página de datos");
  if (!page) return page.error();
  return wrap(std::move(*page), n, reader.version());
}

Result<DataPage> DataPage::wrap(PageBuffer page, PageNumber n, JetVersion version) {
  if ((*page)[0] != page_type::kData)
    return corruptPage(n, "se esperaba una página de datos y es de tipo " + hexByte((*page)[0]));
  const bool jet4 = version == JetVersion::kJet4;
  const std::size_t countOffset =
      jet4 ? data_page::kJet4RowCountOffset : data_page::kJet3RowCountOffset;
  const std::size_t table = jet4 ? data_page::kJet4RowTableOffset : data_page::kJet3RowTableOffset;
  const unsigned rows = le16(page->data() + countOffset);
  if (rows > data_page::kMaxRows || !fits(page->size(), table, 2 * std::size_t{rows}))
    return corruptPage(n, "la tabla de filas declara " + std::to_string(rows) +
                              " filas y no cabe en la página");
  return DataPage(std::move(page), n, table, rows);
}

Result<RowSlot> DataPage::slot(unsigned r) const {
  if (r >= rowCount_)
    return corruptPage(number_, "la fila " + std::to_string(r) + " no existe (la página tiene " +
                                    std::to_string(rowCount_) + " filas)");
  const std::uint16_t entry = rowEntry(r);
  RowSlot s;
  s.start = entry & data_page::kRowOffsetMask;
  s.deleted = (entry & data_page::kRowDeletedFlag) != 0;
  s.lookup = (entry & data_page::kRowLookupFlag) != 0;
  const std::size_t pageSize = page_->size();
  s.end = static_cast<std::uint16_t>(r == 0 ? pageSize : (rowEntry(r - 1) & data_page::kRowOffsetMask));
  const std::size_t tableEnd = rowTable_ + 2 * std::size_t{rowCount_};
  if (s.start < tableEnd || s.end > pageSize || s.start > s.end)
    return corruptPage(number_, "la fila " + std::to_string(r) + " ocupa [" +
                                    std::to_string(s.start) + ", " + std::to_string(s.end) +
                                    "), fuera de su sitio en la página");
  return s;
}

Result<std::uint32_t> DataPage::computedFreeSpace() const {
  std::size_t used = rowTable_ + 2 * std::size_t{rowCount_};
  for (unsigned r = 0; r < rowCount_; ++r) {
    auto s = slot(r);
    if (!s) return s.error();
    used += s->end - s->start;
  }
  if (used > page_->size()) return corruptPage(number_, "las filas ocupan más que la página");
  return static_cast<std::uint32_t>(page_->size() - used);
}

Result<Bytes> readPointedRow(const PageReader& reader, std::uint32_t rowPointer,
                             PageBuffer& holder, const char* what, bool deletedIsError) {
  const PageNumber page = rowPointerPage(rowPointer);
  const unsigned row = rowPointerRow(rowPointer);
  if (page == kNoPage || page >= reader.pageCount())
    return corruptPage(page, std::string(what) + ": el puntero " + std::to_string(page) + ":" +
                                 std::to_string(row) + " está fuera del archivo");
  auto dp = DataPage::read(reader, page);
  if (!dp) return dp.error();
  auto s = dp->slot(row);
  if (!s) return s.error();
  if (deletedIsError && s->deleted)
    return corruptPage(page, std::string(what) + ": la fila " + std::to_string(row) +
                                 " está borrada");
  holder = dp->buffer();
  return Bytes(holder->data() + s->start, static_cast<std::size_t>(s->end - s->start));
}

}  // namespace kov::jet
