// A row of the source as a copy writes it: each column's stored bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/compact/copy_table.h"
#include "platform/jet/read/long_value.h"
#include "platform/jet/read/page_reader.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/write/row_builder.h"
#include "platform/status.h"

namespace kov::jet::copy {

using Bin = std::vector<std::uint8_t>;

// One decoded row: each column's stored bytes (long values resolved) with
// object Ids replaced through `ids` where the column holds them.
struct RowValues {
  std::vector<ColumnValue> values;
  std::vector<ColumnValue> original;  // before replacing object Ids (set only then)
  std::vector<Bin> owned;             // renumbered Ids
  std::vector<LongValueBytes> longValues;
  RowDecoder::Layout layout;  // scratch: the row's layout
};

// Reads the stored values of `row`, long values resolved; with `ids`, the
// columns that hold object Ids are renumbered through it (and `original`
// keeps the values as stored).
Status readRow(const Table& t, const RowDecoder& decoder, const PageReader& pages,
               const ScannedRow& row, const IdMap* ids, RowValues& out);

// Position of column `number` in the definition, or -1.
int positionOf(const TableDefinition& def, std::uint16_t number);

}  // namespace kov::jet::copy
