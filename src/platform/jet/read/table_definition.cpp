/*
 * Reads a table definition. collect joins the chain of tdef pages into one byte buffer, and
 * TableDefinition::read walks that buffer with a bounds-checked Cursor. It fills, in turn, the
 * header fields, index counters, columns and their names, physical and logical indexes, logical
 * index names and long-value map entries. Each section starts where the previous one ended, so
 * these reads must stay in this order. Offsets within each record come from the Jet 3 or Jet 4
 * layout table, chosen by the reader's version. Last, the column order is derived by sorting
 * column positions by column number.
 */
#include "platform/jet/read/table_definition.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "platform/jet/format/bytes.h"
#include "platform/jet/fault.h"

namespace kov::jet {

namespace {

// Collects the logical definition bytes across the chain of tdef pages.
Status collect(const PageReader& reader, PageNumber first, std::vector<std::uint8_t>& out,
               std::vector<PageNumber>& pages) {
  // Each page may be visited only once. `from` is the page whose next pointer led here, and is
  // reported in faults.
  std::unordered_set<PageNumber> seen;
  PageNumber page = first;
  PageNumber from = first;
  while (page != kNoPage) {
    if (page >= reader.pageCount())
      return fault(FaultKind::kPageOutsideFile, from, page, reader.pageCount());
    if (!seen.insert(page).second)
      return fault(FaultKind::kChainLoop, from, page);
    // This is checked before reading, so at most kMaxTableDefinitionPages pages are appended.
    if (pages.size() >= kMaxTableDefinitionPages)
      return fault(FaultKind::kChainTooLong, first, kMaxTableDefinitionPages);
    auto buffer = reader.readTyped(page, page_type::kTableDef);
    if (!buffer.ok()) return buffer.error();
    const auto& bytes = **buffer;
    // The first page keeps its header, so header offsets index the buffer directly; continuation
    // pages skip theirs.
    if (pages.empty())
      out.insert(out.end(), bytes.begin(), bytes.end());
    else
      out.insert(out.end(), bytes.begin() + tdef::kPageHeaderLength, bytes.end());
    pages.push_back(page);
    from = page;
    page = le32(bytes.data() + tdef::kNextPageOffset);
  }
  return Status::OK();
}

// Sequential reads over the definition; any read past the end fails.
class Cursor {
 public:
  Cursor(Bytes bytes, std::size_t pos, PageNumber page) : bytes_(bytes), pos_(pos), page_(page) {}
  std::size_t pos() const { return pos_; }
  // On failure pos_ is not advanced, and the fault carries the offset where reading stopped.
  Result<Bytes> take(std::size_t n) {
    auto b = getBytes(bytes_, pos_, n);
    if (!b)
      return fault(FaultKind::kDefinitionTruncated, page_, pos_);
    pos_ += n;
    return *b;
  }

 private:
  Bytes bytes_;
  std::size_t pos_;
  PageNumber page_;
};

Result<std::string> readName(Cursor& c, bool jet4, const CodePageDecoder& codePage) {
  std::size_t length = 0;
  // A name is a length (2 bytes in Jet 4, 1 in Jet 3) followed by that many bytes.
  if (jet4) {
    auto len = c.take(2);
    if (!len.ok()) return len.error();
    length = le16(len->data());
  } else {
    auto len = c.take(1);
    if (!len.ok()) return len.error();
    length = (*len)[0];
  }
  auto bytes = c.take(length);
  if (!bytes.ok()) return bytes.error();
  return jet4 ? jet4TextToUtf8(*bytes) : codePage.decode(*bytes);
}

}  // namespace

Result<TableDefinition> TableDefinition::read(const PageReader& reader, PageNumber first,
                                              const CodePageDecoder& codePage) {
  TableDefinition t;
  std::vector<std::uint8_t> buf;
  KOV_RETURN_IF_ERROR(collect(reader, first, buf, t.pages_));
  const bool jet4 = reader.isJet4();
  const tdef::Layout& L = jet4 ? tdef::kJet4 : tdef::kJet3;
  const Bytes b(buf);
  // All header fields lie before blockEnd, so this one check guards every read up to the counts
  // check.
  if (b.size() < L.blockEnd) return fault(FaultKind::kDefinitionTruncated, first, b.size());
  const std::uint8_t* p = b.data();
  t.declaredLength_ = le32(p + tdef::kLengthOffset);
  t.rowCount_ = le32(p + L.numRows);
  t.autoNumber_ = le32(p + L.autoNumber);
  t.tableType_ = p[L.tableType];
  t.maxColumns_ = le16(p + L.maxCols);
  t.varColumns_ = le16(p + L.numVarCols);
  const std::uint16_t numCols = le16(p + L.numCols);
  const std::uint32_t numIdx = le32(p + L.numIdx);
  const std::uint32_t numRealIdx = le32(p + L.numRealIdx);
  t.ownedMap_ = le32(p + L.usedPages);
  t.freeMap_ = le32(p + L.freePages);
  // Each structure takes several bytes, so counts beyond the bytes read are corrupt
  // (and must not drive allocations).
  if (numRealIdx > b.size() / L.indexCounterSize || numIdx > b.size() / L.logicalIndexSize ||
      numCols > b.size() / L.columnSize)
    return fault(FaultKind::kDefinitionCounts, first);

  // Counter records begin right after the fixed header block.
  Cursor c(b, L.blockEnd, first);
  auto counters = c.take(std::size_t{numRealIdx} * L.indexCounterSize);
  if (!counters.ok()) return counters.error();
  // Counter i gives physical index i's entry count; the index definitions themselves come later.
  t.physical_.resize(numRealIdx);
  for (std::uint32_t i = 0; i < numRealIdx; ++i)
    t.physical_[i].entryCount = le32(counters->data() + i * L.indexCounterSize);

  // All column records come first, then all names in the same order, so each name is matched to
  // its column by position.
  t.columns_.resize(numCols);
  for (auto& col : t.columns_) {
    auto d = c.take(L.columnSize);
    if (!d.ok()) return d.error();
    const std::uint8_t* q = d->data();
    col.type = q[L.colType];
    col.number = le16(q + L.colNum);
    col.varIndex = le16(q + L.colVarIdx);
    col.sortOrder = le16(q + L.colPrecision);
    col.precision = q[L.colPrecision];
    col.scale = q[L.colScale];
    col.codePage = le16(q + L.colCodePage);
    col.flags = q[L.colFlags];
    // Jet 3 records have no extended-flags byte.
    col.extFlags = jet4 ? q[L.colExtFlags] : 0;
    col.fixedOffset = le16(q + L.colFixedOffset);
    col.length = le16(q + L.colLength);
  }
  for (auto& col : t.columns_) {
    auto name = readName(c, jet4, codePage);
    if (!name.ok()) return name.error();
    col.name = std::move(*name);
  }
  for (auto& idx : t.physical_) {
    auto d = c.take(L.realIndexSize);
    if (!d.ok()) return d.error();
    const std::uint8_t* q = d->data();
    // Each index has kIndexColumnSlots 3-byte slots: a 2-byte column number, then an order byte
    // where zero means descending. Unused slots are skipped, so columns may have fewer entries
    // than there are slots.
    for (std::size_t s = 0; s < tdef::kIndexColumnSlots; ++s) {
      const std::uint16_t colNum = le16(q + L.idxColumns + 3 * s);
      if (colNum == tdef::kUnusedIndexColumn) continue;
      idx.columns.push_back({colNum, q[L.idxColumns + 3 * s + 2] != 0x00});
    }
    idx.usedPagesMap = le32(q + L.idxUsedPages);
    idx.root = le32(q + L.idxFirstPage);
    idx.flags = q[L.idxFlags];
  }
  t.logical_.resize(numIdx);
  for (auto& idx : t.logical_) {
    auto d = c.take(L.logicalIndexSize);
    if (!d.ok()) return d.error();
    const std::uint8_t* q = d->data();
    idx.number = le32(q + L.lidxNum);
    idx.physicalIndex = le32(q + L.lidxDataNum);
    idx.relatedTableType = q[L.lidxRelTableType];
    idx.relatedIndex = static_cast<std::int32_t>(le32(q + L.lidxRelIndexNum));
    idx.relatedTable = le32(q + L.lidxRelTablePage);
    idx.cascadeUpdates = q[L.lidxCascadeUpdates];
    idx.cascadeDeletes = q[L.lidxCascadeDeletes];
    idx.indexType = q[L.lidxType];
  }
  for (auto& idx : t.logical_) {
    auto name = readName(c, jet4, codePage);
    if (!name.ok()) return name.error();
    idx.name = std::move(*name);
  }
  // Long-value maps: entries until FF FF, within the declared length.
  const std::size_t end = std::min<std::size_t>(b.size(), t.declaredLength_);
  while (c.pos() + 2 <= end) {
    auto tag = c.take(2);
    if (!tag.ok()) return tag.error();
    const std::uint16_t col = le16(tag->data());
    if (col == tdef::kLongValueListEnd) break;
    // The rest of the entry is the owned-pages map, then the free-pages map, each a 32-bit row
    // pointer.
    auto rest = c.take(tdef::kLongValueEntryLength - 2);
    if (!rest.ok()) return rest.error();
    t.longValueMaps_.push_back({col, le32(rest->data()), le32(rest->data() + 4)});
  }
  // Records where parsing stopped, for comparison with declaredLength().
  t.parsedLength_ = c.pos();

  t.order_.resize(t.columns_.size());
  for (std::size_t i = 0; i < t.order_.size(); ++i) t.order_[i] = i;
  // stable_sort keeps definition order among columns that share a number.
  std::stable_sort(t.order_.begin(), t.order_.end(), [&](std::size_t a, std::size_t b2) {
    return t.columns_[a].number < t.columns_[b2].number;
  });
  return t;
}

int TableDefinition::findColumn(const std::string& name) const {
  // The search is linear and case-sensitive, and the first match wins when names repeat.
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace kov::jet
