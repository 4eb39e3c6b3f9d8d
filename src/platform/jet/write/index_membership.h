// Which rows an index holds, one rule for the writer, the check and repair.
#pragma once

#include <span>

#include "platform/jet/read/table_definition.h"
#include "platform/jet/write/row_builder.h"

namespace kov::jet {

// Whether a row has an entry in `index`: always, but when the index leaves
// out nulls (index_flag::kIgnoreNulls) and every column it names is null.
// values[i] is the row's value of columns[i] (a table's definition columns
// or a schema's). A Yes/No column is never null: its value is its null-mask
// bit, `present` the value itself. A column the table lacks counts as null.
bool indexHoldsRow(std::span<const TableColumn> columns, const PhysicalIndex& index,
                   std::span<const ColumnValue> values);

}  // namespace kov::jet
