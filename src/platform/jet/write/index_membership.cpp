/*
 * Looks up each indexed column's value among the row's columns and answers true at the first one
 * that is present.
 */
#include "platform/jet/write/index_membership.h"

namespace kov::jet {

bool indexHoldsRow(std::span<const TableColumn> columns, const PhysicalIndex& index,
                   std::span<const ColumnValue> values) {
  if (!(index.flags & index_flag::kIgnoreNulls)) return true;
  for (const IndexColumn& ic : index.columns) {
    for (std::size_t c = 0; c < columns.size() && c < values.size(); ++c) {
      if (columns[c].number != ic.column) continue;
      if (columns[c].type == column_type::kBoolean || values[c].present) return true;
      // Only the first column carrying this number is checked.
      break;
    }
  }
  return false;
}

}  // namespace kov::jet
