// Laying out one table row from its column values. Format notes: docs/jet-format-notes.md,
// "Rows". Integers are little-endian.
//   Jet 4: [columns: 2] [fixed area] [variable data in slot order] [eod: 2]
//          [offset of slot n-1: 2] ... [offset of slot 0: 2] [n: 2] [null mask]
//   Jet 3: [columns: 1] [fixed area] [variable data] [eod: 1]
//          [offsets, slot n-1 first: 1 each] [jump table] [n: 1] [null mask]
// Without variable columns the row is [columns] [fixed area] [null mask].
// Null-mask bit c (low bit of the first byte = column number c) is 1 when
// column c has a value; for a Boolean column the bit is the value. A Jet 3
// row longer than 256 bytes holds a jump byte per 256 bytes of row: jump j
// (counted outward from n) is the first slot (n = eod) whose offset is at
// least 256 (j + 1); a last jump that no offset needs is a dummy 0xFF.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/write/table_schema.h"
#include "platform/status.h"

namespace kov::jet {

// The value of one column, in its stored form: fixed columns exactly their
// length, Text as stored (Jet 3 code page, Jet 4 UCS-2 or compressed),
// Memo/OLE the 12-byte long-value header and any inline data. A Boolean
// column's value is `present`.
struct ColumnValue {
  bool present = false;
  Bytes bytes;
};

// Appends to `out` the row of `columns` whose value for columns[i] is
// values[i], written with `rowColumns` columns (at least the highest column
// number + 1). kInvalidArgument when a fixed value does not have the
// column's length or a variable one is longer than it, or the row would
// exceed the largest row of a page. With `slotStarts`, also where each
// variable slot's bytes start, from the row's first byte.
Status encodeRow(JetVersion version, const std::vector<TableColumn>& columns,
                 std::uint16_t rowColumns, std::span<const ColumnValue> values,
                 std::vector<std::uint8_t>& out, std::vector<std::size_t>* slotStarts = nullptr);

// A row built value by value, by column number.
class RowBuilder {
 public:
  // Requires: `columns` laid out (layOutColumns) and outliving this builder.
  explicit RowBuilder(const std::vector<TableColumn>& columns,
                      JetVersion version = JetVersion::kJet4);

  // Each setter gives column `column` a value; unset columns are NULL.
  void setBytes(std::uint16_t column, std::span<const std::uint8_t> bytes);
  void setLong(std::uint16_t column, std::int32_t value);
  void setInteger(std::uint16_t column, std::int16_t value);
  void setDouble(std::uint16_t column, double value);
  void setBoolean(std::uint16_t column, bool value);

  // The row; kInvalidArgument also when a column does not exist or a
  // Boolean is given bytes.
  Result<std::vector<std::uint8_t>> build() const;

 private:
  const std::vector<TableColumn>& columns_;
  JetVersion version_;
  std::map<std::uint16_t, std::vector<std::uint8_t>> values_;
  std::map<std::uint16_t, bool> booleans_;
};

}  // namespace kov::jet
