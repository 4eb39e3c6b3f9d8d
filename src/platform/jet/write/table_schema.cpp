/*
 * Helpers for TableSchema: deriving schemas from an existing definition, building columns,
 * assigning column numbers and fixed-area offsets, and measuring the fixed area.
 */
#include "platform/jet/write/table_schema.h"

#include <algorithm>

namespace kov::jet {

std::uint16_t TableSchema::rowColumns() const {
  std::uint16_t n = maxColumns;
  // Example: maxColumns 3 and column numbers 0 and 5 give 6.
  for (const TableColumn& c : columns) n = std::max<std::uint16_t>(n, c.number + 1);
  return n;
}

// Linear scan giving the position of the first column with that number; -1 when there is none.
int TableSchema::positionOf(std::uint16_t number) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].number == number) return static_cast<int>(i);
  }
  return -1;
}

TableSchema schemaOf(const TableDefinition& table, std::string name) {
  TableSchema s;
  s.name = std::move(name);
  s.tableType = table.tableType();
  s.maxColumns = table.maxColumns();
  s.autoNumber = table.autoNumber();
  s.columns = table.columns();
  s.physicalIndexes = table.physicalIndexes();
  // Placements are cleared so the copied indexes must be placed again for the new table.
  for (PhysicalIndex& p : s.physicalIndexes) {
    p.root = kNoPage;
    p.usedPagesMap = 0;
  }
  s.logicalIndexes = table.logicalIndexes();
  return s;
}

TableColumn makeColumn(std::string name, std::uint8_t type, std::uint16_t length,
                       std::uint8_t flags) {
  TableColumn c;
  c.name = std::move(name);
  c.type = type;
  c.length = length;
  c.flags = flags;
  c.sortOrder = kSortOrderGeneral;
  return c;
}

void layOutColumns(std::vector<TableColumn>& columns) {
  std::uint16_t variables = 0, fixedEnd = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    TableColumn& c = columns[i];
    c.number = static_cast<std::uint16_t>(i);
    if (c.isFixed()) {
      c.varIndex = variables;
      const bool boolean = c.type == column_type::kBoolean;
      // Booleans get offset 0 and take no fixed bytes. Lengths 4, boolean, variable, 8 give
      // offsets 0, 0, 0, 4 and varIndex 0, 0, 0, 1.
      c.fixedOffset = boolean ? 0 : fixedEnd;
      if (!boolean) fixedEnd = static_cast<std::uint16_t>(fixedEnd + c.length);
    } else {
      c.varIndex = variables++;
      c.fixedOffset = 0;
    }
  }
}

std::size_t fixedAreaLength(const std::vector<TableColumn>& columns) {
  std::size_t end = 0;
  for (const TableColumn& c : columns) {
    // The end of the furthest non-boolean fixed column; 0 when there is none (12 in the example
    // above).
    if (c.isFixed() && c.type != column_type::kBoolean) {
      end = std::max<std::size_t>(end, c.fixedOffset + c.length);
    }
  }
  return end;
}

}  // namespace kov::jet
