// DataPageBuilder: lays out a new Jet 3 or Jet 4 data page (type 0x01) row
// by row. Format notes: docs/jet-format-notes.md, "Data pages". Integers are little-endian.
//   OFFSET (JET 3 / JET 4)  SIZE   MEANING
//   0                       1      0x01
//   1                       1      0x01
//   2                       2      free space: page size - header - 2 x rows - bytes of all rows
//   4                       4      owner: tdef page of the table, 0 for usage-map rows, "LVAL"
//   - / 8                   4      0 (Jet 4 long-value stamp)
//   8 / 12                  2      number of rows
//   10 / 14                 2 x n  row table: offset of each row's first byte
// Rows are placed from the end of the page downwards in row order, so row r
// ends where row r-1 begins.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

class DataPageBuilder {
 public:
  explicit DataPageBuilder(std::uint32_t owner, JetVersion version = JetVersion::kJet4);

  // Appends a row and returns its row number; `flags` go into its row-table
  // entry (data_page::kRowDeletedFlag ...). kInvalidArgument when the row
  // is empty, the page has no room for it (row + 2 bytes) or holds 255 rows.
  Result<std::uint8_t> addRow(std::span<const std::uint8_t> row, std::uint16_t flags = 0);

  std::size_t rowCount() const { return offsets_.size(); }
  std::size_t freeSpace() const;
  // The finished page (2048 or 4096 bytes).
  std::vector<std::uint8_t> page() const;
  // The same, finished in place: valid until the next call that changes the
  // builder.
  Bytes finish();
  // Empty again, for the next page of the same owner.
  void reset();
  // Largest row a page of `version` can hold.
  static std::size_t maxRowLength(JetVersion version);

 private:
  std::uint32_t owner_;
  bool jet4_;
  std::size_t header_;
  std::vector<std::uint16_t> offsets_;  // row table entries
  std::vector<std::uint8_t> body_;      // a page-sized buffer; rows written at their offsets
  std::size_t lowest_;  // first byte of the last row placed
};

}  // namespace kov::jet
