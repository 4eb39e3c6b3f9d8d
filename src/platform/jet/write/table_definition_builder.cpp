/*
 * Turns a TableSchema into the bytes of a Jet 3 or Jet 4 table definition and cuts them into
 * pages. The setters only record row counts, usage-map row pointers and index placements.
 * definition() then builds the fixed header and has each append helper grow one shared buffer and
 * write fields at the offsets of the version's tdef::Layout, in the file's order, with the total
 * length written last. pagesFor() and split() spread a long definition over chained pages, and
 * page() is the one-page case.
 */
#include "platform/jet/write/table_definition_builder.h"

#include <algorithm>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/utf16.h"

namespace kov::jet {
namespace {

Error invalid(std::string message) {
  return Error(ErrorCode::kInvalidArgument, std::move(message));
}

// Appends n zero bytes, so fields a section leaves unwritten stay zero.
void grow(std::vector<std::uint8_t>& out, std::size_t n) { out.resize(out.size() + n, 0); }

std::uint32_t pageSizeOf(JetVersion version) {
  return version == JetVersion::kJet4 ? kJet4PageSize : kJet3PageSize;
}

constexpr std::uint8_t kJet3ColumnConstant[2] = {0x01, 0x00};  // column definition bytes 7-8
constexpr std::uint8_t kJet3Signature[2] = {'V', 'C'};

}  // namespace

// One Placement per physical index, so placements_[i] lines up with physicalIndexes[i] and
// definition() writes exactly one index counter per physical index.
TableDefinitionBuilder::TableDefinitionBuilder(const TableSchema& schema, JetVersion version,
                                               const CodePageEncoder* names)
    : schema_(schema), version_(version), names_(names),
      placements_(schema.physicalIndexes.size()) {}

void TableDefinitionBuilder::setUsageMaps(std::uint32_t owned, std::uint32_t freeSpace) {
  ownedMap_ = owned;
  freeMap_ = freeSpace;
}

void TableDefinitionBuilder::placeIndex(std::size_t index, std::uint32_t usedPages,
                                        PageNumber root, std::uint32_t distinctKeys) {
  // An out-of-range index is ignored; unplaced indexes keep usedPages 0, root kNoPage and
  // distinctKeys 0.
  if (index < placements_.size()) placements_[index] = {usedPages, root, distinctKeys};
}

void TableDefinitionBuilder::setLongValueMaps(std::uint16_t column, std::uint32_t owned,
                                              std::uint32_t freeSpace) {
  // Calls are appended, not merged; for a repeated column, appendLongValueMaps uses the first one.
  longValueMaps_.push_back({column, owned, freeSpace});
}

bool nameFitsDefinition(const std::string& name, JetVersion version,
                        const CodePageEncoder& names) {
  // Jet 4 rejects only text that does not convert to UTF-16 or is empty; it applies no length
  // limit here.
  if (version == JetVersion::kJet4) {
    auto utf16 = internal::utf8ToUtf16(name);
    return utf16 && !utf16->empty();
  }
  auto bytes = names.encode(name);
  // Jet 3 names carry a one-byte length prefix, hence the 255-byte ceiling.
  return bytes.ok() && !bytes->empty() && bytes->size() <= 255;
}

Status TableDefinitionBuilder::appendName(std::vector<std::uint8_t>& out,
                                          const std::string& name) const {
  // Without a caller's encoder, Jet 3 names go through a default-constructed encoder shared by
  // every builder.
  static const CodePageEncoder fallback;
  const CodePageEncoder& names = names_ ? *names_ : fallback;
  if (!nameFitsDefinition(name, version_, names))
    return invalid("Nombre no válido en la definición de tabla: " + name);
  if (version_ == JetVersion::kJet4) {
    // Safe to dereference: nameFitsDefinition has already converted this name successfully.
    const auto bytes = internal::utf16LeBytes(*internal::utf8ToUtf16(name));
    const std::size_t at = out.size();
    grow(out, 2 + bytes.size());
    // The prefix counts bytes, not characters: a 5-character name writes 10 after the prefix.
    putU16(out, at, static_cast<std::uint16_t>(bytes.size()));
    putBytes(out, at + 2, bytes);
    return Status::OK();
  }
  auto bytes = names.encode(name);
  // The cast cannot truncate, because nameFitsDefinition capped the encoded size at 255.
  out.push_back(static_cast<std::uint8_t>(bytes->size()));
  out.insert(out.end(), bytes->begin(), bytes->end());
  return Status::OK();
}

// The parts in the order the file holds them (see the header).
Result<std::vector<std::uint8_t>> TableDefinitionBuilder::definition() const {
  const auto& columns = schema_.columns;
  const auto& physical = schema_.physicalIndexes;
  const auto& logical = schema_.logicalIndexes;
  std::vector<std::uint8_t> d = header();
  // Index counters come right after the fixed block, one per physical index, before any column
  // definition.
  for (const Placement& p : placements_) appendIndexCounter(d, p);
  for (const TableColumn& c : columns) appendColumn(d, c);
  // All names follow all column definitions, in the same order, so the n-th name belongs to the
  // n-th column.
  for (const TableColumn& c : columns) KOV_RETURN_IF_ERROR(appendName(d, c.name));
  for (std::size_t i = 0; i < physical.size(); ++i) {
    KOV_RETURN_IF_ERROR(appendPhysicalIndex(d, physical[i], placements_[i]));
  }
  for (const LogicalIndex& idx : logical) KOV_RETURN_IF_ERROR(appendLogicalIndex(d, idx));
  for (const LogicalIndex& idx : logical) KOV_RETURN_IF_ERROR(appendName(d, idx.name));
  appendLongValueMaps(d);
  // Written last, because only now is the size known; it counts the whole buffer, header included.
  putU32(d, tdef::kLengthOffset, static_cast<std::uint32_t>(d.size()));
  return d;
}

const tdef::Layout& TableDefinitionBuilder::layout() const {
  return version_ == JetVersion::kJet4 ? tdef::kJet4 : tdef::kJet3;
}

// The fixed block: page header, row and column counts, index counts and the
// table's usage maps.
std::vector<std::uint8_t> TableDefinitionBuilder::header() const {
  const tdef::Layout& L = layout();
  const auto& columns = schema_.columns;
  // Every column that is not fixed-length counts as variable.
  const auto numVar = static_cast<std::uint16_t>(
      std::count_if(columns.begin(), columns.end(), [](const auto& c) { return !c.isFixed(); }));
  std::vector<std::uint8_t> d(L.blockEnd, 0);
  d[0] = page_type::kTableDef;
  d[1] = kPageInUseByte;
  if (version_ == JetVersion::kJet4) {
    putU32(d, writer::kJet4TdefConstantOffset, writer::kJet4TdefConstant);
    d[writer::kJet4TdefFlagOffset] = writer::kJet4TdefFlag;
  } else {
    putBytes(d, tdef::kJet3Signature, kJet3Signature);
  }
  putU32(d, L.numRows, rows_);
  putU32(d, L.autoNumber, schema_.autoNumber);
  d[L.tableType] = schema_.tableType;
  // Not the column count: the highest column number plus one, or the schema's maxColumns if that
  // is larger.
  putU16(d, L.maxCols, schema_.rowColumns());
  putU16(d, L.numVarCols, numVar);
  putU16(d, L.numCols, static_cast<std::uint16_t>(columns.size()));
  putU32(d, L.numIdx, static_cast<std::uint32_t>(schema_.logicalIndexes.size()));
  putU32(d, L.numRealIdx, static_cast<std::uint32_t>(schema_.physicalIndexes.size()));
  putU32(d, L.usedPages, ownedMap_);
  putU32(d, L.freePages, freeMap_);
  return d;
}

// Index counters: statistics only (0, distinct keys).
void TableDefinitionBuilder::appendIndexCounter(std::vector<std::uint8_t>& d,
                                                const Placement& p) const {
  const std::size_t at = d.size();
  // The first four counter bytes stay zero; only the distinct-key count at +4 is set.
  grow(d, layout().indexCounterSize);
  putU32(d, at + 4, p.distinctKeys);
}

void TableDefinitionBuilder::appendColumn(std::vector<std::uint8_t>& d,
                                          const TableColumn& c) const {
  const tdef::Layout& L = layout();
  // In engine system tables, the row-column-number field is written as 0 instead of the column
  // number.
  const bool system = schema_.tableType == tdef::kSystemTable;
  const std::size_t at = d.size();
  grow(d, L.columnSize);
  d[at + L.colType] = c.type;
  putU16(d, at + L.colNum, c.number);
  putU16(d, at + L.colVarIdx, c.varIndex);
  putU16(d, at + L.colRowColNum, system ? 0 : c.number);
  // Decimal columns use the sort-order slot as one precision byte and one scale byte.
  if (c.type == column_type::kDecimal) {
    d[at + L.colPrecision] = c.precision;
    d[at + L.colScale] = c.scale;
  } else {
    putU16(d, at + L.colPrecision, c.sortOrder);
  }
  putU16(d, at + L.colCodePage, c.codePage);
  d[at + L.colFlags] = c.flags;
  if (version_ == JetVersion::kJet4) {
    putU32(d, at + writer::kJet4ColumnConstantOffset, writer::kJet4TdefConstant);
    d[at + L.colExtFlags] = c.extFlags;
  } else {
    putBytes(d, at + 7, kJet3ColumnConstant);
  }
  // Variable-length columns get offset 0, whatever the schema holds.
  putU16(d, at + L.colFixedOffset, c.isFixed() ? c.fixedOffset : 0);
  putU16(d, at + L.colLength, c.length);
}

// A physical index: its columns (ten slots, unused ones marked), where it
// lives and its flags.
Status TableDefinitionBuilder::appendPhysicalIndex(std::vector<std::uint8_t>& d,
                                                   const PhysicalIndex& idx,
                                                   const Placement& placement) const {
  const tdef::Layout& L = layout();
  const bool jet4 = version_ == JetVersion::kJet4;
  // Between one column and tdef::kIndexColumnSlots columns are allowed.
  if (idx.columns.empty() || idx.columns.size() > tdef::kIndexColumnSlots) {
    return invalid("Índice con un número de columnas no válido en " + schema_.name);
  }
  const std::size_t at = d.size();
  grow(d, L.realIndexSize);
  if (jet4) putU32(d, at, writer::kJet4IndexConstant);
  for (std::size_t s = 0; s < tdef::kIndexColumnSlots; ++s) {
    // Each slot is 3 bytes: a 2-byte column number, then an order byte.
    const std::size_t slot = at + L.idxColumns + 3 * s;
    if (s < idx.columns.size()) {
      // On this error the half-written entry stays in d, but definition() returns the error and
      // drops d.
      if (schema_.positionOf(idx.columns[s].column) < 0) {
        return invalid("Un índice de " + schema_.name + " nombra una columna que no existe");
      }
      putU16(d, slot, idx.columns[s].column);
      d[slot + 2] = idx.columns[s].ascending ? writer::kIndexColumnAscending : 0;
    } else {
      // Slots beyond the index's columns are filled with tdef::kUnusedIndexColumn: a one-column
      // index fills slot 0 and marks the other nine.
      putU16(d, slot, tdef::kUnusedIndexColumn);
    }
  }
  putU32(d, at + L.idxUsedPages, placement.usedPages);
  putU32(d, at + L.idxFirstPage, placement.root);
  // Jet 4 ORs extra flag bits into the schema's flags.
  d[at + L.idxFlags] =
      static_cast<std::uint8_t>(idx.flags | (jet4 ? writer::kJet4IndexFlagsExtra : 0));
  return Status::OK();
}

Status TableDefinitionBuilder::appendLogicalIndex(std::vector<std::uint8_t>& d,
                                                  const LogicalIndex& idx) const {
  const tdef::Layout& L = layout();
  // physicalIndex is a position in schema_.physicalIndexes, not a page or a column number.
  if (idx.physicalIndex >= schema_.physicalIndexes.size()) {
    return invalid("Un índice lógico de " + schema_.name + " no tiene índice físico");
  }
  const std::size_t at = d.size();
  grow(d, L.logicalIndexSize);
  if (version_ == JetVersion::kJet4) putU32(d, at, writer::kJet4TdefConstant);
  putU32(d, at + L.lidxNum, idx.number);
  putU32(d, at + L.lidxDataNum, idx.physicalIndex);
  d[at + L.lidxRelTableType] = idx.relatedTableType;
  putU32(d, at + L.lidxRelIndexNum, static_cast<std::uint32_t>(idx.relatedIndex));
  putU32(d, at + L.lidxRelTablePage, idx.relatedTable);
  d[at + L.lidxCascadeUpdates] = idx.cascadeUpdates;
  d[at + L.lidxCascadeDeletes] = idx.cascadeDeletes;
  d[at + L.lidxType] = idx.indexType;
  return Status::OK();
}

// The usage maps of every Memo/OLE column, in column order, then the list's end.
void TableDefinitionBuilder::appendLongValueMaps(std::vector<std::uint8_t>& d) const {
  for (const TableColumn& c : schema_.columns) {
    if (!c.isLongValue()) continue;
    // The list holds an entry only for each Memo/OLE column, in schema column order, whatever
    // order the maps were set in.
    auto it = std::find_if(longValueMaps_.begin(), longValueMaps_.end(),
                           [&](const LongValueMapRows& m) { return m.column == c.number; });
    const std::size_t at = d.size();
    grow(d, tdef::kLongValueEntryLength);
    putU16(d, at, c.number);
    // The entry is 10 bytes: column number at +0, owned-pages pointer at +2, free-space pointer at
    // +6.
    if (it != longValueMaps_.end()) {
      putU32(d, at + 2, it->owned);
      putU32(d, at + 6, it->freeSpace);
    }
  }
  // The list ends with a 2-byte tdef::kLongValueListEnd marker.
  const std::size_t end = d.size();
  grow(d, 2);
  putU16(d, end, tdef::kLongValueListEnd);
}

std::size_t TableDefinitionBuilder::pagesFor(std::size_t length, JetVersion version) {
  const std::size_t size = pageSizeOf(version);
  // The first page holds its own header inside the definition, so up to a full page fits.
  if (length <= size) return 1;
  const std::size_t carried = size - tdef::kPageHeaderLength;
  // Later pages carry page size minus the header. With 4096-byte pages and an 8-byte header, a
  // 9000-byte definition needs 1 + (4904 + 4087) / 4088 = 3 pages.
  return 1 + (length - size + carried - 1) / carried;
}

std::vector<std::vector<std::uint8_t>> TableDefinitionBuilder::split(
    const std::vector<std::uint8_t>& definition, const std::vector<PageNumber>& pages,
    JetVersion version) {
  const std::size_t size = pageSizeOf(version);
  const bool jet4 = version == JetVersion::kJet4;
  std::vector<std::vector<std::uint8_t>> out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::vector<std::uint8_t> p(size, 0);
    std::size_t used;
    if (i == 0) {
      // The first page copies the definition's leading bytes verbatim, including the length field
      // at offset 8; only the fields written below are overwritten.
      used = std::min(size, definition.size());
      std::copy_n(definition.begin(), used, p.begin());
      at = used;
    } else {
      // Later pages resume where the previous one stopped and place data after their own header.
      // If pages has more entries than pagesFor() gives, the remaining pages carry no data.
      const std::size_t n = std::min(size - tdef::kPageHeaderLength, definition.size() - at);
      std::copy_n(definition.begin() + static_cast<std::ptrdiff_t>(at), n,
                  p.begin() + tdef::kPageHeaderLength);
      at += n;
      used = tdef::kPageHeaderLength + n;
    }
    p[0] = page_type::kTableDef;
    p[1] = kPageInUseByte;
    // Jet 4 stores the page's free space at offset 2; Jet 3 stores the signature there.
    if (jet4) {
      // A full page has no room left; the field then holds 0.
      putU16(p, 2, static_cast<std::uint16_t>(used + tdef::kPageHeaderLength <= size
                                                  ? size - tdef::kPageHeaderLength - used
                                                  : 0));
    } else {
      putBytes(p, tdef::kJet3Signature, kJet3Signature);
    }
    // Each page points to the next entry of pages, and the last one to kNoPage.
    putU32(p, tdef::kNextPageOffset, i + 1 < pages.size() ? pages[i + 1] : kNoPage);
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<std::uint8_t>> TableDefinitionBuilder::page() const {
  auto d = definition();
  if (!d.ok()) return d.error();
  // Only one-page definitions are accepted here; longer ones must go through pagesFor() and
  // split().
  if (pagesFor(d->size(), version_) != 1) {
    return invalid("La definición de tabla no cabe en una página");
  }
  // The chain {kNoPage} gives one page whose next pointer is kNoPage.
  return std::move(split(*d, {kNoPage}, version_).front());
}

}  // namespace kov::jet
