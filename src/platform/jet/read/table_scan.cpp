/*
 * Iterates over the live rows of one table. open takes the data pages from the table's owned-pages
 * usage map, while ofPages takes a list supplied by the caller. next then loads those pages one at
 * a time and skips any page that is not a data page of this table, recording it in skipped_. It
 * hands each remaining page to nextLiveRow, which walks the row entries and resolves moved rows.
 * The scan position (pageIndex_, the loaded page_ and nextRow_) carries over from one call to the
 * next.
 */
#include "platform/jet/read/table_scan.h"

#include <string>

#include "platform/jet/fault.h"

namespace kov::jet {

Result<std::vector<PageNumber>> TableScan::mapPages(const PageReader& reader,
                                                    const TableDefinition& table) {
  auto map = UsageMap::read(reader, table.ownedPagesMap());
  if (!map.ok()) return map.error();
  // A map that names pages past the end of the file is rejected as a whole rather than trimmed.
  if (map->pagesBeyondFile() != 0)
    return fault(FaultKind::kMapPagesOutsideFile, rowPointerPage(table.ownedPagesMap()),
                 map->pagesBeyondFile());
  return map->pages();
}

Result<TableScan> TableScan::open(const PageReader& reader, const TableDefinition& table) {
  auto pages = mapPages(reader, table);
  if (!pages.ok()) return pages.error();
  return TableScan(reader, table, std::move(*pages));
}

TableScan TableScan::ofPages(const PageReader& reader, const TableDefinition& table,
                             std::vector<PageNumber> pages) {
  return TableScan(reader, table, std::move(pages));
}

Result<std::optional<ScannedRow>> nextLiveRow(const PageReader& reader, const DataPage& page,
                                              unsigned& row, PageBuffer& holder) {
  while (row < page.rowCount()) {
    // `row` advances before any return, so the next call resumes after this entry.
    const unsigned r = row++;
    const std::uint16_t entry = page.rowEntry(r);
    if (entry & data_page::kRowDeletedFlag) continue;  // deleted, or a relocated body
    auto slot = page.slot(r);
    if (!slot.ok()) return slot.error();
    ScannedRow out;
    out.page = page.number();
    out.row = r;
    out.dataPage = out.page;
    out.bytes = page.rowBytes(*slot);
    // A lookup slot points to the row's body on another page. holder keeps that page's buffer
    // alive because out.bytes now points into it.
    if (slot->lookup) {
      auto moved = followMovedRow(reader, out.bytes, out.page);
      if (!moved.ok()) return moved.error();
      holder = moved->holder;
      out.dataPage = moved->page;
      out.bytes = moved->bytes;
    }
    return std::optional<ScannedRow>(out);
  }
  return std::optional<ScannedRow>();
}

Result<std::optional<ScannedRow>> TableScan::next() {
  const auto& pages = pages_;
  for (;;) {
    if (!page_) {
      if (pageIndex_ >= pages.size()) return std::optional<ScannedRow>();
      const PageNumber n = pages[pageIndex_++];
      auto buffer = reader_->read(n);
      if (!buffer.ok()) return buffer.error();
      // Ownership is checked against the table's first tdef page.
      if ((**buffer)[0] != page_type::kData ||
          le32((*buffer)->data() + data_page::kOwnerOffset) != table_->firstPage()) {
        skipped_.push_back(n);
        continue;
      }
      auto dp = DataPage::wrap(std::move(*buffer), n, reader_->version());
      if (!dp.ok()) return dp.error();
      page_.emplace(std::move(*dp));
      nextRow_ = 0;
    }
    auto row = nextLiveRow(*reader_, *page_, nextRow_, target_);
    // Errors and found rows return at once. An empty result means this page is exhausted, so the
    // scan moves on to the next page.
    if (!row.ok() || *row) return row;
    page_.reset();
  }
}

}  // namespace kov::jet
