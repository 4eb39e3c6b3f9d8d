#include "platform/jet/read/table_scan.h"

#include <string>

#include "platform/jet/format/corruption.h"

namespace kov::jet {

Result<TableScan> TableScan::open(const PageReader& reader, const TableDefinition& table) {
  auto map = UsageMap::read(reader, table.ownedPagesMap());
  if (!map) return map.error();
  return TableScan(reader, table, std::move(*map));
}

Result<Bytes> TableScan::followLookup(Bytes pointerRow, PageNumber from, PageNumber& dataPage) {
  Bytes body = pointerRow;
  PageNumber at = from;
  for (int hop = 0; hop < kMaxLookupHops; ++hop) {
    if (body.size() < 4)
      return corruptPage(at, "fila desplazada sin puntero a sus datos");
    const std::uint32_t pointer = le32(body.data());
    const PageNumber page = rowPointerPage(pointer);
    if (page == kNoPage || page >= reader_->pageCount())
      return corruptPage(at, "la fila desplazada apunta a la página " + std::to_string(page) +
                                 ", fuera del archivo");
    auto dp = DataPage::read(*reader_, page);
    if (!dp) return dp.error();
    auto slot = dp->slot(rowPointerRow(pointer));
    if (!slot) return slot.error();
    target_ = dp->buffer();
    body = dp->rowBytes(*slot);
    at = page;
    if (!slot->lookup) {
      dataPage = page;
      return body;
    }
  }
  return corruptPage(from, "demasiados saltos de filas desplazadas (¿bucle?)");
}

Result<std::optional<ScannedRow>> TableScan::next() {
  const auto& pages = map_.pages();
  for (;;) {
    if (!page_) {
      if (pageIndex_ >= pages.size()) return std::optional<ScannedRow>();
      const PageNumber n = pages[pageIndex_++];
      auto buffer = reader_->read(n);
      if (!buffer) return buffer.error();
      if ((**buffer)[0] != page_type::kData ||
          le32((*buffer)->data() + data_page::kOwnerOffset) != table_->firstPage()) {
        skipped_.push_back(n);
        continue;
      }
      auto dp = DataPage::wrap(std::move(*buffer), n, reader_->version());
      if (!dp) return dp.error();
      page_.emplace(std::move(*dp));
      nextRow_ = 0;
    }
    while (nextRow_ < page_->rowCount()) {
      const unsigned r = nextRow_++;
      const std::uint16_t entry = page_->rowEntry(r);
      if (entry & data_page::kRowDeletedFlag) continue;  // deleted, or a relocated body
      auto slot = page_->slot(r);
      if (!slot) return slot.error();
      ScannedRow out;
      out.page = page_->number();
      out.row = r;
      out.dataPage = out.page;
      out.bytes = page_->rowBytes(*slot);
      if (slot->lookup) {
        auto body = followLookup(out.bytes, out.page, out.dataPage);
        if (!body) return body.error();
        out.bytes = *body;
      }
      return std::optional<ScannedRow>(out);
    }
    page_.reset();
  }
}

}  // namespace kov::jet
