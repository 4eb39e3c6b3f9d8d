#include "platform/jet/write/table_definition_builder.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/utf16.h"

namespace kov::jet {
namespace {

constexpr const tdef::Layout& L = tdef::kJet4;

Status invalid(std::string message) {
  return Status::error(Status::Code::kInvalidArgument, std::move(message));
}

// The engine writes columns, logical indexes and the long-value list sorted
// by name, without regard to case.
bool nameLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

template <typename T>
std::vector<std::size_t> orderByName(const std::vector<T>& items) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return nameLess(items[a].name, items[b].name); });
  return order;
}

void append(std::vector<std::uint8_t>& out, std::size_t n) { out.resize(out.size() + n, 0); }

// Appends a name: 2-byte byte length, then UCS-2.
Status appendName(std::vector<std::uint8_t>& out, const std::string& name) {
  auto utf16 = internal::utf8ToUtf16(name);
  if (!utf16 || utf16->empty()) return invalid("Nombre no válido en la definición de tabla");
  const auto bytes = internal::utf16LeBytes(*utf16);
  const std::size_t at = out.size();
  append(out, 2 + bytes.size());
  putU16(out, at, static_cast<std::uint16_t>(bytes.size()));
  putBytes(out, at + 2, bytes);
  return Status::ok();
}

}  // namespace

TableDefinitionBuilder::TableDefinitionBuilder(std::vector<ColumnDefinition> columns)
    : columns_(std::move(columns)) {
  std::uint16_t variables = 0, fixedEnd = 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    ColumnDefinition& c = columns_[i];
    c.number = static_cast<std::uint16_t>(i);
    if (c.isFixed()) {
      c.varIndex = variables;
      c.fixedOffset = c.isBoolean() ? 0 : fixedEnd;
      if (!c.isBoolean()) fixedEnd = static_cast<std::uint16_t>(fixedEnd + c.length);
    } else {
      c.varIndex = variables++;
      c.fixedOffset = 0;
    }
  }
}

void TableDefinitionBuilder::setUsageMaps(std::uint32_t owned, std::uint32_t freeSpace) {
  ownedMap_ = owned;
  freeMap_ = freeSpace;
}

void TableDefinitionBuilder::addIndex(IndexDefinition index) {
  indexes_.push_back(std::move(index));
}

void TableDefinitionBuilder::setLongValueMaps(std::uint16_t column, std::uint32_t owned,
                                              std::uint32_t freeSpace) {
  longValueMaps_.push_back({column, owned, freeSpace});
}

Result<std::vector<std::uint8_t>> TableDefinitionBuilder::page() const {
  const auto numVar = static_cast<std::uint16_t>(
      std::count_if(columns_.begin(), columns_.end(), [](const auto& c) { return !c.isFixed(); }));
  std::vector<std::uint8_t> d(L.blockEnd, 0);
  d[0] = page_type::kTableDef;
  d[1] = kPageInUseByte;
  putU32(d, writer::kJet4TdefConstantOffset, writer::kJet4TdefConstant);
  putU32(d, L.numRows, rows_);
  d[writer::kJet4TdefFlagOffset] = writer::kJet4TdefFlag;
  d[L.tableType] = system_ ? tdef::kSystemTable : tdef::kUserTable;
  putU16(d, L.maxCols, static_cast<std::uint16_t>(columns_.size()));
  putU16(d, L.numVarCols, numVar);
  putU16(d, L.numCols, static_cast<std::uint16_t>(columns_.size()));
  putU32(d, L.numIdx, static_cast<std::uint32_t>(indexes_.size()));
  putU32(d, L.numRealIdx, static_cast<std::uint32_t>(indexes_.size()));
  putU32(d, L.usedPages, ownedMap_);
  putU32(d, L.freePages, freeMap_);

  // Index counters: statistics only (0, distinct keys, 0).
  for (const IndexDefinition& idx : indexes_) {
    const std::size_t at = d.size();
    append(d, L.indexCounterSize);
    putU32(d, at + 4, idx.distinctKeys);
  }

  // Column definitions and names, sorted by name.
  const auto columnOrder = orderByName(columns_);
  for (std::size_t i : columnOrder) {
    const ColumnDefinition& c = columns_[i];
    const std::size_t at = d.size();
    append(d, L.columnSize);
    d[at + L.colType] = c.type;
    putU32(d, at + writer::kJet4ColumnConstantOffset, writer::kJet4TdefConstant);
    putU16(d, at + L.colNum, c.number);
    putU16(d, at + L.colVarIdx, c.varIndex);
    putU16(d, at + L.colRowColNum, system_ ? 0 : c.number);
    putU16(d, at + L.colPrecision, kSortOrderGeneral);
    d[at + L.colFlags] = c.flags;
    putU16(d, at + L.colFixedOffset, c.fixedOffset);
    putU16(d, at + L.colLength, c.length);
  }
  for (std::size_t i : columnOrder) KOV_RETURN_IF_ERROR(appendName(d, columns_[i].name));

  // Physical indexes, in number order.
  for (const IndexDefinition& idx : indexes_) {
    if (idx.columns.empty() || idx.columns.size() > tdef::kIndexColumnSlots) {
      return invalid("Índice con un número de columnas no válido: " + idx.name);
    }
    const std::size_t at = d.size();
    append(d, L.realIndexSize);
    putU32(d, at, writer::kJet4IndexConstant);
    for (std::size_t s = 0; s < tdef::kIndexColumnSlots; ++s) {
      const std::size_t slot = at + L.idxColumns + 3 * s;
      if (s < idx.columns.size()) {
        if (idx.columns[s] >= columns_.size()) {
          return invalid("El índice " + idx.name + " nombra una columna que no existe");
        }
        putU16(d, slot, idx.columns[s]);
        d[slot + 2] = writer::kIndexColumnAscending;
      } else {
        putU16(d, slot, tdef::kUnusedIndexColumn);
      }
    }
    putU32(d, at + L.idxUsedPages, idx.usedPages);
    putU32(d, at + L.idxFirstPage, idx.rootPage);
    d[at + L.idxFlags] = static_cast<std::uint8_t>(idx.flags | writer::kJet4IndexFlagsExtra);
  }

  // Logical indexes (one per physical index, same number), sorted by name.
  const auto indexOrder = orderByName(indexes_);
  for (std::size_t i : indexOrder) {
    const std::size_t at = d.size();
    append(d, L.logicalIndexSize);
    putU32(d, at, writer::kJet4TdefConstant);
    putU32(d, at + L.lidxNum, static_cast<std::uint32_t>(i));
    putU32(d, at + L.lidxDataNum, static_cast<std::uint32_t>(i));
    putU32(d, at + L.lidxRelIndexNum, 0xFFFFFFFFu);
    d[at + L.lidxCascadeUpdates] = writer::kLogicalIndexNoCascade;
    d[at + L.lidxCascadeDeletes] = writer::kLogicalIndexNoCascade;
    d[at + L.lidxType] = indexes_[i].primaryKey ? writer::kLogicalIndexPrimaryKey : 0;
  }
  for (std::size_t i : indexOrder) KOV_RETURN_IF_ERROR(appendName(d, indexes_[i].name));

  // Usage maps of the Memo/OLE columns, in the order of the column names.
  for (std::size_t i : columnOrder) {
    const ColumnDefinition& c = columns_[i];
    if (!c.isLongValue()) continue;
    auto it = std::find_if(longValueMaps_.begin(), longValueMaps_.end(),
                           [&](const LongValueMaps& m) { return m.column == c.number; });
    if (it == longValueMaps_.end()) return invalid("Falta el mapa de uso de la columna " + c.name);
    const std::size_t at = d.size();
    append(d, tdef::kLongValueEntryLength);
    putU16(d, at, c.number);
    putU32(d, at + 2, it->owned);
    putU32(d, at + 6, it->freeSpace);
  }
  const std::size_t end = d.size();
  append(d, 2);
  putU16(d, end, tdef::kLongValueListEnd);

  if (d.size() + tdef::kPageHeaderLength > kJet4PageSize) return invalid("La definición de tabla no cabe en una página");
  putU32(d, tdef::kLengthOffset, static_cast<std::uint32_t>(d.size()));
  putU16(d, 2, static_cast<std::uint16_t>(kJet4PageSize - tdef::kPageHeaderLength - d.size()));
  d.resize(kJet4PageSize, 0);
  return d;
}

}  // namespace kov::jet
