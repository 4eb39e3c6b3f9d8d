/*
 * Gathers what compaction and repair share to copy tables. It marks which columns carry object Ids
 * and orders tables by definition page. It decodes rows into stored values with Ids renumbered,
 * and re-encodes index keys whose segments hold those Ids. It also compares a copy's header and
 * definitions with the source's. tableToCopy sets the per-column marks once, and readRow uses them
 * with an IdMap to fill RowValues, whose `original` and `values` then feed remapKey.
 */
#include "platform/jet/compact/table_copy.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/jet/read/long_value.h"
#include "platform/jet/write/index_key_builder.h"

namespace kov::jet::copy {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Lengths must match first; case folds per byte through std::tolower on unsigned char, so only
  // single-byte letters fold.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Long columns of system tables that hold object Ids (a table's Id is its
// tdef page, so it changes with a copy).
Table tableToCopy(const CatalogEntry& entry, TableDefinition definition) {
  Table t{entry.name, std::move(definition), entry.id, kNoPage, {}, false};
  t.remapped.resize(t.definition.columns().size());
  for (std::size_t c = 0; c < t.remapped.size(); ++c) {
    const TableColumn& col = t.definition.columns()[c];
    // A column is remapped only when it is of type long and its table and column names are in
    // holdsObjectId's list; for example, a long MSysObjects.Id is remapped, while a text column of
    // that name is not.
    t.remapped[c] = col.type == column_type::kLong && holdsObjectId(t.name, col.name);
    // anyRemapped lets readRow skip the renumbering pass for tables without Id columns.
    t.anyRemapped = t.anyRemapped || t.remapped[c];
  }
  return t;
}

void sortByDefinitionPage(std::vector<Table>& tables) {
  // std::sort is not stable, so tables whose definitions start on the same page may come out in
  // any order.
  std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
    return a.definition.firstPage() < b.definition.firstPage();
  });
}

bool holdsObjectId(std::string_view table, std::string_view column) {
  static constexpr std::pair<const char*, const char*> kColumns[] = {
      {"MSysObjects", "Id"},
      {"MSysObjects", "ParentId"},
      {"MSysACEs", "ObjectId"},
      {"MSysNavPaneGroupToObjects", "ObjectID"},
      {"MSysNavPaneGroups", "ObjectID"},
      {"MSysNavPaneObjectIDs", "Id"},
      {"MSysNavPaneGroupCategories", "SelectedObjectID"},
  };
  for (const auto& [t, c] : kColumns)
    if (equalsIgnoringCase(table, t) && equalsIgnoringCase(column, c)) return true;
  return false;
}

Status readRow(const Table& t, const RowDecoder& decoder, const PageReader& pages,
               const ScannedRow& row, const IdMap* ids, RowValues& out) {
  const TableDefinition& def = t.definition;
  auto layout = decoder.layout(row.bytes, row.dataPage);
  if (!layout) return layout.error();
  const std::size_t n = def.columns().size();
  out.values.assign(n, {});
  // `owned` is cleared for each row and holds long-value bytes and renumbered Ids that v.bytes
  // points into; the views hold only until the next call on `out`.
  out.owned.assign(n, {});
  for (std::size_t c = 0; c < n; ++c) {
    const TableColumn& col = def.columns()[c];
    ColumnValue& v = out.values[c];
    v.present = layout->present(col.number);
    if (!v.present || col.type == column_type::kBoolean) continue;
    if (col.isFixed()) {
      if (layout->fixedStart + col.fixedOffset + col.length > row.bytes.size())
        return Error(ErrorCode::kCorrupt, "fila más corta que sus columnas fijas");
      v.bytes = row.bytes.subspan(layout->fixedStart + col.fixedOffset, col.length);
      continue;
    }
    if (col.varIndex >= layout->varSlots.size()) {
      v.present = false;  // a row with fewer variable columns: the reader sees no value
      continue;
    }
    const auto [start, end] = layout->varSlots[col.varIndex];
    const Bytes slot = row.bytes.subspan(start, end - start);
    // An empty slot of a long column stays an empty value and is not read through the page reader.
    if (col.isLongValue() && !slot.empty()) {
      auto value = readLongValue(pages, slot, row.dataPage);
      if (!value) return value.error();
      out.owned[c] = std::move(*value);
      v.bytes = out.owned[c];
    } else {
      v.bytes = slot;
    }
  }
  if (ids && t.anyRemapped) {
    // `original` keeps the views as stored; remapKey encodes them to locate each segment in the
    // stored key.
    out.original = out.values;
    for (std::size_t c = 0; c < n; ++c) {
      ColumnValue& v = out.values[c];
      if (!t.remapped[c] || !v.present || v.bytes.size() != 4) continue;
      // Example: stored bytes 0A 00 00 00 read as Id 10; with ids {10 -> 25} the value becomes 19
      // 00 00 00.
      const std::int32_t old = static_cast<std::int32_t>(le32(v.bytes.data()));
      auto it = ids->find(old);
      if (it == ids->end()) continue;
      out.owned[c].resize(4);
      putU32(MutableBytes(out.owned[c]), 0, static_cast<std::uint32_t>(it->second));
      v.bytes = out.owned[c];
    }
  }
  return Status::ok();
}

// Linear search by column number. remapKey skips a -1 while it looks for remapped segments, but
// treats it as a corrupt index while it re-encodes.
int positionOf(const TableDefinition& def, std::uint16_t number) {
  for (std::size_t i = 0; i < def.columns().size(); ++i)
    if (def.columns()[i].number == number) return static_cast<int>(i);
  return -1;
}

// The key of an index entry with its object-Id segments encoded again from
// the new values. Segments are found by encoding the old values; every
// segment before the last one replaced must have a fixed length.
Result<Bin> remapKey(JetVersion version, const Table& t, const PhysicalIndex& index,
                     const Bin& key, const RowValues& row) {
  const TableDefinition& def = t.definition;
  // `last` ends at the final segment whose column is remapped; it stays at size() when there is
  // none, and the key is returned unchanged.
  std::size_t last = index.columns.size();
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    const int pos = positionOf(def, index.columns[i].column);
    if (pos >= 0 && t.remapped[static_cast<std::size_t>(pos)]) last = i;
  }
  if (last == index.columns.size()) return key;
  Bin out;
  std::size_t offset = 0;
  // Only segments up to and including the last remapped one are walked; the bytes after them are
  // appended unchanged below.
  for (std::size_t i = 0; i <= last; ++i) {
    const int pos = positionOf(def, index.columns[i].column);
    if (pos < 0)
      return Error(ErrorCode::kCorrupt, "índice sobre una columna que no existe");
    const auto c = static_cast<std::size_t>(pos);
    const TableColumn& col = def.columns()[c];
    // A segment's length is known only by encoding it, so each walked segment must be fixed for
    // the offsets that follow to line up.
    if (!col.isFixed())
      return Error(ErrorCode::kNotSupported,
                           "índice con una columna de longitud variable antes de un Id");
    Bin old;
    // The stored value, encoded with the segment's direction, must reproduce the key bytes at
    // `offset`. Example: if the first segment encodes to 5 bytes, the second is compared from
    // offset 5.
    KOV_RETURN_IF_ERROR(appendKeyColumn(version, col, row.original[c], index.columns[i].ascending, old));
    if (offset + old.size() > key.size() ||
        !std::equal(old.begin(), old.end(), key.begin() + static_cast<std::ptrdiff_t>(offset)))
      return Error(ErrorCode::kCorrupt, "clave de índice que no corresponde a su fila");
    // Remapped segments are encoded again from the new value; the others copy the old bytes, which
    // were just matched.
    if (t.remapped[c]) {
      KOV_RETURN_IF_ERROR(appendKeyColumn(version, col, row.values[c], index.columns[i].ascending, out));
    } else {
      out.insert(out.end(), old.begin(), old.end());
    }
    offset += old.size();
  }
  // Whatever follows the last remapped segment is copied byte for byte from `offset` to the end of
  // the key.
  out.insert(out.end(), key.begin() + static_cast<std::ptrdiff_t>(offset), key.end());
  return out;
}

// fixed_off of a variable column is junk the writer does not keep.
bool sameColumn(const TableColumn& a, const TableColumn& b) {
  // Columns are compared by position; fixedOffset counts only for fixed columns.
  return a.name == b.name && a.type == b.type && a.number == b.number &&
         a.varIndex == b.varIndex &&
         (!a.isFixed() || a.fixedOffset == b.fixedOffset) && a.length == b.length &&
         a.flags == b.flags && a.extFlags == b.extFlags && a.precision == b.precision &&
         a.scale == b.scale && a.sortOrder == b.sortOrder && a.codePage == b.codePage;
}

bool sameDefinition(const TableDefinition& a, const TableDefinition& b,
                    const std::map<PageNumber, PageNumber>& pages) {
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
    // Related tables are translated through the old-to-new page map; one missing from it becomes
    // kNoPage, and then it matches only kNoPage in the copy.
    auto it = pages.find(x.relatedTable);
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
  // The password and its set flag are both compared, so a copy whose password differs from the
  // source's fails this check.
  return a.version == b.version && a.pageSize == b.pageSize && a.sortOrder == b.sortOrder &&
         a.sortOrderVersion == b.sortOrderVersion && a.codePage == b.codePage &&
         a.databaseKey == b.databaseKey && a.build == b.build &&
         a.creationDate == b.creationDate && a.passwordSet == b.passwordSet &&
         a.password == b.password;
}

}  // namespace kov::jet::copy
