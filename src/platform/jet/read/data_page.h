// DataPage: reads the row table of a data page (type 0x01): table rows, long-value rows and
// usage-map rows. Format notes: docs/jet-format-notes.md, "Data pages". Integers are little-endian.
//   FIELD       JET 3  JET 4  SIZE
//   type        0      0      1     0x01
//   free space  2      2      2
//   owner       4      4      4     tdef page, 0 (map rows) or "LVAL"
//   stamp       -      8      4     long-value stamp on LVAL pages
//   row count   8      12     2
//   row table   10     14     2 per row: offset (0x1FFF), 0x4000 lookup, 0x8000 deleted
// Row r occupies [offset r, offset r-1) with row 0 ending at the page end.
#pragma once

#include <cstdint>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/format.h"
#include "platform/jet/read/page_reader.h"
#include "platform/status.h"

namespace kov::jet {

struct RowSlot {
  std::uint16_t start = 0;  // first byte of the row within the page
  std::uint16_t end = 0;    // one past its last byte
  bool deleted = false;     // 0x8000: deleted, or the relocated body of a lookup row
  bool lookup = false;      // 0x4000: the body is a row pointer to the real row
};

class DataPage {
 public:
  // Reads page n as a data page. kCorrupt when it is not type 0x01 or its row
  // table does not fit in the page.
  static Result<DataPage> read(const PageReader& reader, PageNumber n);
  // Wraps an already read page. Same checks.
  static Result<DataPage> wrap(PageBuffer page, PageNumber n, JetVersion version);

  PageNumber number() const { return number_; }
  std::uint32_t owner() const { return le32(bytes().data() + data_page::kOwnerOffset); }
  bool isLongValuePage() const { return owner() == data_page::kLongValueOwner; }
  std::uint16_t freeSpace() const { return le16(bytes().data() + data_page::kFreeSpaceOffset); }
  unsigned rowCount() const { return rowCount_; }
  std::size_t headerSize() const { return rowTable_; }
  Bytes bytes() const { return Bytes(*page_); }
  const PageBuffer& buffer() const { return page_; }

  // Raw row table entry r. Requires: r < rowCount().
  std::uint16_t rowEntry(unsigned r) const {
    return le16(page_->data() + rowTable_ + 2 * static_cast<std::size_t>(r));
  }
  // Bounds and flags of row r. kCorrupt when r is not a row of the page or its
  // bytes do not lie between the row table and the end of the previous row.
  Result<RowSlot> slot(unsigned r) const;
  // The bytes of a slot returned by slot(); valid while this DataPage lives.
  Bytes rowBytes(const RowSlot& s) const {
    return Bytes(page_->data() + s.start, static_cast<std::size_t>(s.end - s.start));
  }
  // Free space as the row table says it should be (page size - header - table - rows).
  Result<std::uint32_t> computedFreeSpace() const;

 private:
  DataPage(PageBuffer page, PageNumber n, std::size_t rowTable, unsigned rows)
      : page_(std::move(page)), number_(n), rowTable_(rowTable), rowCount_(rows) {}

  PageBuffer page_;
  PageNumber number_;
  std::size_t rowTable_;  // offset of the row table
  unsigned rowCount_;
};

// Where the data of a moved row lives.
struct MovedRow {
  PageNumber page = kNoPage;  // page and row of the relocated data
  unsigned row = 0;
  PageBuffer holder;          // keeps `bytes` valid
  Bytes bytes;
};

// The one rule for moved rows, shared by reading and checking: a row flagged
// 0x4000 holds a row pointer (its first 4 bytes) to a row flagged 0x8000 and
// nothing else, on a data page; one hop, never a chain. `from` is the page of
// the 0x4000 row. Faults: kMovedRowNoPointer, kPageOutsideFile,
// kWrongPageType, kRowMissing, kRowOutOfPlace, kMovedRowTarget.
Result<MovedRow> followMovedRow(const PageReader& reader, Bytes pointerRow, PageNumber from);

// Reads the bytes of row `rowPointer` (page << 8 | row) from a data page, for
// usage-map rows and long-value rows. A fault when the pointer names no row;
// `deletedIsError` also rejects rows flagged deleted.
Result<Bytes> readPointedRow(const PageReader& reader, std::uint32_t rowPointer,
                             PageBuffer& holder, bool deletedIsError = false);

}  // namespace kov::jet
