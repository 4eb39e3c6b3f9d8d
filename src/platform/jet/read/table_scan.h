// TableScan: walks the live rows of one table in storage order (owned pages
// ascending, rows in row-table order), following moved rows to their
// relocated bodies (followMovedRow) and skipping deleted rows. One page is held at a time, so
// memory stays bounded whatever the table's size.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/jet/read/data_page.h"
#include "platform/jet/read/page_reader.h"
#include "platform/jet/read/table_definition.h"
#include "platform/jet/read/usage_map.h"
#include "platform/status.h"

namespace kov::jet {

// Where a live row lives: the page and row of its row-table entry (for a
// relocated row, the lookup entry, which is the identity indexes use), and
// where its bytes are.
struct ScannedRow {
  PageNumber page = kNoPage;
  unsigned row = 0;
  PageNumber dataPage = kNoPage;  // page holding the bytes (differs for relocated rows)
  Bytes bytes;                    // valid until the next call to next()
};

// The next live row of `page` from row `row` on, a relocated row followed to
// its body (`holder` keeps the page that holds it); `row` is moved past it.
// nullopt when the page has no live row left.
Result<std::optional<ScannedRow>> nextLiveRow(const PageReader& reader, const DataPage& page,
                                              unsigned& row, PageBuffer& holder);

class TableScan {
 public:
  // Requires: `table` and `reader` outlive the scan. A fault when the owned
  // pages map cannot be read or lists pages past the end of the file
  // (kMapPagesOutsideFile): a table cut short is damage, not an empty table.
  static Result<TableScan> open(const PageReader& reader, const TableDefinition& table);
  // A scan of the table's rows on `pages` (ascending) instead of its owned
  // map's.
  static TableScan ofPages(const PageReader& reader, const TableDefinition& table,
                           std::vector<PageNumber> pages);
  // The pages open() scans: those of the table's owned map, in its order.
  static Result<std::vector<PageNumber>> mapPages(const PageReader& reader,
                                                  const TableDefinition& table);

  // The next live row, std::nullopt at the end, or the failure (a page of the
  // map that is not this table's data page is skipped, not an error; a row
  // whose bounds are wrong or whose moved-row pointer breaks the rule is).
  Result<std::optional<ScannedRow>> next();

  // Pages of the owned map that were skipped because they are not data pages of
  // this table.
  const std::vector<PageNumber>& skippedPages() const { return skipped_; }

 private:
  TableScan(const PageReader& reader, const TableDefinition& table, std::vector<PageNumber> pages)
      : reader_(&reader), table_(&table), pages_(std::move(pages)) {}

  const PageReader* reader_;
  const TableDefinition* table_;
  std::vector<PageNumber> pages_;
  std::size_t pageIndex_ = 0;
  std::optional<DataPage> page_;
  unsigned nextRow_ = 0;
  PageBuffer target_;  // holds the page of a relocated row
  std::vector<PageNumber> skipped_;
};

}  // namespace kov::jet
