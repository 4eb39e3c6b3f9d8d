// RowBuilder: lays out one Jet 4 row of a table from its column values.
// Format: jet-format.md, "Jet 4 row" and "Null mask and booleans".
// Integers are little-endian.
//   [columns: 2] [fixed area] [variable data in slot order] [eod: 2]
//   [offset of slot n-1: 2] ... [offset of slot 0: 2] [n: 2] [null mask]
// Without variable columns the row is [columns: 2] [fixed area] [null mask].
// Null-mask bit c (low bit of the first byte = column 0) is 1 when column c
// has a value; for a Boolean column the bit is the value.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/jet/write/table_definition_builder.h"
#include "platform/status.h"

namespace kov::jet {

class RowBuilder {
 public:
  // Requires: `columns` laid out by TableDefinitionBuilder and outliving this builder.
  explicit RowBuilder(const std::vector<ColumnDefinition>& columns);

  // Each setter gives column `column` a value; unset columns are NULL.
  void setBytes(std::uint16_t column, std::span<const std::uint8_t> bytes);
  void setLong(std::uint16_t column, std::int32_t value);
  void setInteger(std::uint16_t column, std::int16_t value);
  void setDouble(std::uint16_t column, double value);
  void setBoolean(std::uint16_t column, bool value);

  // The row. kInvalidArgument when a column does not exist, a fixed value
  // does not have the column's length or a variable one is longer than it,
  // or the row would exceed the largest row of a page.
  Result<std::vector<std::uint8_t>> build() const;

 private:
  const std::vector<ColumnDefinition>& columns_;
  std::map<std::uint16_t, std::vector<std::uint8_t>> values_;
  std::map<std::uint16_t, bool> booleans_;
};

}  // namespace kov::jet
