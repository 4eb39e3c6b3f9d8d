/*
 * Decides whether a copy rebuilt a database's header and table definitions faithfully. sameHeader
 * compares the header fields a copy must keep. sameDefinition compares table type and counts, then
 * each column, each physical index's columns and directions, and each logical index field by
 * field, all by position. Only definition pages may differ: a logical index's related table is
 * translated through the old-to-new page map before it is compared.
 */
#include "platform/jet/compact/same_structure.h"

namespace kov::jet::copy {

namespace {

// fixed_off of a variable column is junk the writer does not keep.
bool sameColumn(const TableColumn& a, const TableColumn& b) {
  // Columns are compared position by position, so the copy must keep column order; fixedOffset
  // counts only for fixed columns.
  return a.name == b.name && a.type == b.type && a.number == b.number &&
         a.varIndex == b.varIndex &&
         (!a.isFixed() || a.fixedOffset == b.fixedOffset) && a.length == b.length &&
         a.flags == b.flags && a.extFlags == b.extFlags && a.precision == b.precision &&
         a.scale == b.scale && a.sortOrder == b.sortOrder && a.codePage == b.codePage;
}

}  // namespace

bool sameDefinition(const TableDefinition& a, const TableDefinition& b,
                    const std::map<PageNumber, PageNumber>& pages) {
  // The counts are checked first so that the indexed loops below stay within both definitions.
  if (a.tableType() != b.tableType() || a.maxColumns() != b.maxColumns() ||
      a.autoNumber() != b.autoNumber() || a.columns().size() != b.columns().size() ||
      a.physicalIndexes().size() != b.physicalIndexes().size() ||
      a.logicalIndexes().size() != b.logicalIndexes().size())
    return false;
  for (std::size_t i = 0; i < a.columns().size(); ++i)
    if (!sameColumn(a.columns()[i], b.columns()[i])) return false;
  for (std::size_t i = 0; i < a.physicalIndexes().size(); ++i) {
    const PhysicalIndex& x = a.physicalIndexes()[i];
    const PhysicalIndex& y = b.physicalIndexes()[i];
    if (x.flags != y.flags || x.columns.size() != y.columns.size()) return false;
    for (std::size_t k = 0; k < x.columns.size(); ++k)
      if (x.columns[k].column != y.columns[k].column ||
          x.columns[k].ascending != y.columns[k].ascending)
        return false;
  }
  for (std::size_t i = 0; i < a.logicalIndexes().size(); ++i) {
    const LogicalIndex& x = a.logicalIndexes()[i];
    const LogicalIndex& y = b.logicalIndexes()[i];
    auto it = pages.find(x.relatedTable);
    // A related table missing from the map becomes kNoPage and then matches only kNoPage in the
    // copy. Example: with pages {10 -> 25}, a related table 10 must read 25 in the copy.
    const PageNumber related = it == pages.end() ? kNoPage : it->second;
    if (x.name != y.name || x.number != y.number || x.physicalIndex != y.physicalIndex ||
        x.relatedTableType != y.relatedTableType || x.relatedIndex != y.relatedIndex ||
        related != y.relatedTable || x.cascadeUpdates != y.cascadeUpdates ||
        x.cascadeDeletes != y.cascadeDeletes || x.indexType != y.indexType)
      return false;
  }
  return true;
}

bool sameHeader(const DatabaseHeader& a, const DatabaseHeader& b) {
  return a.version == b.version && a.pageSize == b.pageSize && a.sortOrder == b.sortOrder &&
         a.sortOrderVersion == b.sortOrderVersion && a.codePage == b.codePage &&
         a.databaseKey == b.databaseKey && a.build == b.build &&
         a.creationDate == b.creationDate && a.passwordSet == b.passwordSet &&
         a.password == b.password;
}

}  // namespace kov::jet::copy
