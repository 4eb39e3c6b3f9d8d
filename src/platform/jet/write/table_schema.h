// TableSchema: what the writer needs to lay out a table, in the reader's own
// terms (TableColumn, PhysicalIndex, LogicalIndex of read/table_definition.h),
// so that a table read from one file can be written to another unchanged.
// Page numbers and row pointers inside it (index roots, usage maps) are the
// writer's to assign and are ignored; a logical index's relatedTable is a
// table Id of the file being written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/jet/read/table_definition.h"

namespace kov::jet {

struct TableSchema {
  std::string name;  // for messages
  std::uint8_t tableType = tdef::kUserTable;
  std::uint16_t maxColumns = 0;  // 0: highest column number + 1
  std::uint32_t autoNumber = 0;
  std::vector<TableColumn> columns;  // definition order, as written
  std::vector<PhysicalIndex> physicalIndexes;
  std::vector<LogicalIndex> logicalIndexes;  // definition order, as written

  // Columns a row of this table is written with.
  std::uint16_t rowColumns() const;
  // Position in `columns` of column number `number`, or -1.
  int positionOf(std::uint16_t number) const;
};

// The schema of a table read from a file (its pointers are dropped).
TableSchema schemaOf(const TableDefinition& table, std::string name);

// A column for layOutColumns: name, type, length in bytes (Jet 4 Text: 2 per
// character; 0 for Memo/OLE) and flags (column_flag).
TableColumn makeColumn(std::string name, std::uint8_t type, std::uint16_t length,
                       std::uint8_t flags);

// Numbers `columns` in the order given and places them: fixed columns one
// after another in the fixed area (Boolean columns take no room), variable
// columns in successive slots.
void layOutColumns(std::vector<TableColumn>& columns);

// Bytes in the fixed area of a row of these columns.
std::size_t fixedAreaLength(const std::vector<TableColumn>& columns);

}  // namespace kov::jet
