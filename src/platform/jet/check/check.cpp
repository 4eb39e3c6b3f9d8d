#include "platform/jet/check/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <utility>

#include "platform/jet/grow.h"
#include "platform/jet/read/catalog.h"
#include "platform/jet/read/data_page.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/long_value.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_definition.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/read/usage_map.h"
#include "platform/jet/write/code_page_encoder.h"
#include "platform/jet/write/index_key_builder.h"
#include "platform/jet/write/index_membership.h"
#include "platform/jet/write/table_definition_builder.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kov::jet {

namespace {

using K = FaultKind;

// Indexes of a table whose entries are matched with its rows (Jet allows 32).
constexpr std::size_t kMaxIndexBits = 32;

// The owner of each page the structures reach, kept in blocks of pages made
// on first use: memory follows the pages reached, lookups are direct.
class PageOwners {
 public:
  // The owner already recorded for `page`; else records `obj`, gives null.
  const ObjectRef* claim(PageNumber page, const ObjectRef& obj) {
    const std::size_t b = page / kBlock;
    if (b >= blocks_.size()) blocks_.resize(b + 1);
    if (!blocks_[b]) blocks_[b] = std::make_unique<Slot[]>(kBlock);
    Slot& slot = blocks_[b][page % kBlock];
    if (slot.used) return &slot.owner;
    slot.owner = obj;
    slot.used = true;
    return nullptr;
  }
  const ObjectRef* find(PageNumber page) const {
    const std::size_t b = page / kBlock;
    if (b >= blocks_.size() || !blocks_[b]) return nullptr;
    const Slot& slot = blocks_[b][page % kBlock];
    return slot.used ? &slot.owner : nullptr;
  }

 private:
  static constexpr PageNumber kBlock = 4096;
  struct Slot {
    ObjectRef owner;
    bool used = false;
  };
  std::vector<std::unique_ptr<Slot[]>> blocks_;
};

// Position in the definition's columns of column `number`, or -1.
int positionOf(const TableDefinition& def, std::uint16_t number) {
  const auto& columns = def.columns();
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c].number == number) return static_cast<int>(c);
  return -1;
}

// The leading columns of an index whose key form the check knows, so that
// each entry's key can be held against its row: Yes/No and the fixed-size
// numbers, up to the first other column.
struct KeyPrefix {
  struct Column {
    std::size_t position;  // in the definition's columns
    bool ascending;
    std::size_t valueLength;  // bytes after the flag byte when not null
    bool boolean;
  };
  std::vector<Column> columns;
};

KeyPrefix keyPrefixOf(const TableDefinition& def, const PhysicalIndex& index) {
  KeyPrefix prefix;
  for (const IndexColumn& ic : index.columns) {
    const int pos = positionOf(def, ic.column);
    if (pos < 0) break;
    const TableColumn& col = def.columns()[static_cast<std::size_t>(pos)];
    std::size_t length = 0;
    switch (col.type) {
      case column_type::kBoolean: length = 1; break;
      case column_type::kByte: length = col.length == 1 ? 1 : 0; break;
      case column_type::kInteger:
      case column_type::kLong:
      case column_type::kCurrency:
      case column_type::kSingle:
      case column_type::kDouble:
      case column_type::kDateTime: length = col.length; break;
      default: break;
    }
    if (length == 0 || (col.type != column_type::kBoolean && !col.isFixed())) break;
    prefix.columns.push_back({static_cast<std::size_t>(pos), ic.ascending, length,
                              col.type == column_type::kBoolean});
  }
  return prefix;
}

std::uint64_t keyHash(Bytes key, std::uint32_t rowPointer) {
  return XXH3_64bits_withSeed(key.data(), key.size(), rowPointer);
}

// The hash of the part of an entry's key that `prefix` covers, with its row.
std::uint64_t entryPrefixHash(const KeyPrefix& prefix, Bytes key, std::uint32_t rowPointer) {
  std::size_t at = 0;
  for (const KeyPrefix::Column& c : prefix.columns) {
    if (at >= key.size()) break;
    const bool null = !c.boolean && key[at] == (c.ascending ? writer::kKeyAscendingNull : 0xFF);
    at += null ? 1 : 1 + c.valueLength;
  }
  return keyHash(key.first(std::min(at, key.size())), rowPointer);
}

// The hash of the key part `prefix` covers as the row's values give it.
Result<std::uint64_t> rowPrefixHash(JetVersion version, const TableDefinition& def,
                                    const PhysicalIndex& index, const KeyPrefix& prefix,
                                    std::span<const ColumnValue> values, std::uint32_t rowPointer,
                                    std::vector<std::uint8_t>& scratch) {
  scratch.clear();
  for (std::size_t k = 0; k < prefix.columns.size(); ++k) {
    const KeyPrefix::Column& c = prefix.columns[k];
    KOV_RETURN_IF_ERROR(appendKeyColumn(version, def.columns()[c.position], values[c.position],
                                        index.columns[k].ascending, scratch));
  }
  return keyHash(Bytes(scratch), rowPointer);
}

// What index membership and key prefixes need of a row: each column's
// presence (a Yes/No column's value) and a fixed column's bytes, as long as
// the definition says. The number of the first fixed column that leaves the
// row, if any (its bytes are then left empty).
std::optional<std::uint16_t> fixedValues(const TableDefinition& def, Bytes row,
                                         const RowDecoder::Layout& layout,
                                         std::vector<ColumnValue>& out) {
  const auto& columns = def.columns();
  out.assign(columns.size(), {});
  std::optional<std::uint16_t> outside;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const TableColumn& col = columns[c];
    ColumnValue& v = out[c];
    v.present = layout.present(col.number);
    if (!v.present || !col.isFixed() || col.type == column_type::kBoolean) continue;
    const std::size_t start = layout.fixedStart + col.fixedOffset;
    if (start + col.length <= row.size())
      v.bytes = row.subspan(start, col.length);
    else if (!outside)
      outside = col.number;
  }
  return outside;
}

// The live rows of a table, in ascending row-pointer order once sorted, and
// what its indexes should hold of them.
class TableRows {
 public:
  TableRows(const TableDefinition& def) {
    const auto& physical = def.physicalIndexes();
    indexes_ = std::min(physical.size(), kMaxIndexBits);
    for (std::size_t i = 0; i < indexes_; ++i) {
      if (physical[i].flags & index_flag::kIgnoreNulls) someIgnoreNulls_ = true;
      prefixes_.push_back(keyPrefixOf(def, physical[i]));
    }
    keyDigests_.assign(indexes_, 0);
  }

  std::size_t indexes() const { return indexes_; }
  const KeyPrefix& prefix(std::size_t i) const { return prefixes_[i]; }
  // The live rows, ascending after sort().
  const std::vector<std::uint32_t>& live() const { return live_; }
  std::uint64_t count() const { return live_.size(); }

  // A live row; `in` holds bit i when index i should hold it.
  void add(std::uint32_t pointer, std::uint32_t in) {
    growGently(live_, live_.size() + 1);
    live_.push_back(pointer);
    if (someIgnoreNulls_) {
      growGently(expectedIn_, expectedIn_.size() + 1);
      expectedIn_.push_back(in);
    }
  }
  // A live row whose layout does not parse: in no index.
  void addUnparsed(std::uint32_t pointer) {
    add(pointer, 0);
    if (!someIgnoreNulls_) unparsed_.push_back(pointer);
  }
  // A row index i should hold gives its key prefix `hash`.
  void addKey(std::size_t i, std::uint64_t hash) { keyDigests_[i] ^= hash; }
  // Some row's key prefixes could not be made: keys are not compared.
  void keysUnknown() { keysKnown_ = false; }
  bool keysKnown() const { return keysKnown_; }
  std::uint64_t keyDigest(std::size_t i) const { return keyDigests_[i]; }

  // Whether index i should hold live()[b].
  bool expected(std::size_t b, std::size_t i) const {
    if (someIgnoreNulls_) return (expectedIn_[b] >> i) & 1;
    return !std::binary_search(unparsed_.begin(), unparsed_.end(), live_[b]);
  }

  void sort() {
    std::sort(unparsed_.begin(), unparsed_.end());
    if (std::is_sorted(live_.begin(), live_.end())) return;
    std::vector<std::size_t> order(live_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return live_[a] < live_[b]; });
    std::vector<std::uint32_t> l(live_.size()), m(expectedIn_.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      l[k] = live_[order[k]];
      if (!m.empty()) m[k] = expectedIn_[order[k]];
    }
    live_ = std::move(l);
    expectedIn_ = std::move(m);
  }

 private:
  std::size_t indexes_ = 0;
  // Only an index that ignores nulls leaves rows out: without one, every
  // row whose layout parses belongs in every index, and only those that do
  // not parse are kept aside (`unparsed_`) instead of a mask per row.
  bool someIgnoreNulls_ = false;
  std::vector<std::uint32_t> live_;
  std::vector<std::uint32_t> expectedIn_;  // per live row, when some index ignores nulls
  std::vector<std::uint32_t> unparsed_;
  std::vector<KeyPrefix> prefixes_;
  // Per index, the XOR of the key-prefix hashes of the rows it should hold;
  // the walk of the index XORs in those of its entries, and a sound index
  // ends where it started.
  std::vector<std::uint64_t> keyDigests_;
  bool keysKnown_ = true;
};

class Checker {
 public:
  Checker(const PageReader& reader, const CheckOptions& options, CheckReport& report,
          unsigned codePage)
      : reader_(reader), options_(options), report_(report), codePage_(codePage),
        names_(codePage) {}

  void run();
  // A failure that is not damage (an I/O error): the check stops with it.
  const Status& failure() const { return failure_; }

 private:
  void add(Fault f) {
    if (report_.findings.size() >= options_.maxFindings) {
      report_.truncated = true;
      return;
    }
    report_.findings.push_back(f);
  }
  void add(K kind, PageNumber page, const ObjectRef& object, std::uint64_t a = 0,
           std::uint64_t b = 0) {
    add(Fault{kind, page, object, a, b, {}});
  }
  // A failed read: its fault, placed in `object` when it names none.
  void add(const Status& s, const ObjectRef& object) {
    const Fault* f = faultOf(s);
    if (!f) {
      if (failure_.ok()) failure_ = s;
      return;
    }
    Fault copy = *f;
    if (!copy.object.known()) copy.object = object;
    add(copy);
  }
  // Records that `obj` uses `page`; a page used by two objects is a finding.
  void claim(PageNumber page, const ObjectRef& obj, PageNumber from) {
    if (page >= reader_.pageCount()) {
      add(K::kPageOutsideFile, from, obj, page, reader_.pageCount());
      return;
    }
    const ObjectRef* owner = owners_.claim(page, obj);
    if (owner && !(*owner == obj)) {
      Fault f{K::kPageOwnedTwice, page, obj, 0, 0, *owner};
      add(f);
    }
  }
  // Reads a usage map, claims the page of its row and its bitmap pages.
  bool readMap(std::uint32_t pointer, const ObjectRef& owner, UsageMap& out, PageNumber from) {
    auto map = UsageMap::read(reader_, pointer);
    if (!map.ok()) {
      add(map.status(), owner);
      return false;
    }
    const ObjectRef maps = ObjectRef::of(ObjectKind::kUsageMaps);
    claim(rowPointerPage(pointer), maps, from);
    for (PageNumber p : map->bitmapPages()) claim(p, maps, rowPointerPage(pointer));
    if (map->pagesBeyondFile() != 0)
      add(K::kMapPagesOutsideFile, rowPointerPage(pointer), owner, map->pagesBeyondFile());
    out = std::move(*map);
    return true;
  }
  bool stopped() const { return report_.truncated || !failure_.ok(); }

  // One table: its definition, its long-value maps, its rows, then each index.
  void checkTable(const CatalogEntry& entry);
  void checkDefinition(const TableDefinition& table, std::int32_t id);
  void checkLongValueMaps(const TableDefinition& table, std::int32_t id);
  // False when the table's owned map cannot be read (nothing more to match).
  bool checkRows(const TableDefinition& table, std::int32_t id, TableRows& rows);
  void checkRow(const TableDefinition& table, std::int32_t id, Bytes bytes, PageNumber dataPage,
                std::uint32_t pointer, TableRows& rows);
  void checkLongValue(Bytes slot, PageNumber dataPage, const ObjectRef& lvObj);
  void checkIndex(const TableDefinition& table, std::int32_t id, std::size_t i,
                  const TableRows& rows);
  bool matchEntries(const std::vector<std::uint32_t>& entries, const TableRows& rows,
                    std::size_t i, const ObjectRef& indexObj);
  // Finds the entry of index i whose key does not hold its row's values.
  void findKeyMismatch(const TableDefinition& table, std::int32_t id, std::size_t i,
                       const TableRows& rows);

  const PageReader& reader_;
  const CheckOptions& options_;
  CheckReport& report_;
  CodePageDecoder codePage_;
  CodePageEncoder names_;  // whether a Jet 3 name can be written back
  Status failure_;
  // Pages in use and their object; only pages the structures reach.
  PageOwners owners_;
  std::vector<PageNumber> tablePages_;  // tdef pages of all tables, for relationships
  std::vector<ColumnValue> values_;     // scratch: the row being checked
  std::vector<std::uint8_t> key_;       // scratch: a key prefix
  LongValueBytes longValue_;            // scratch: a long value read
  RowDecoder::Layout layout_;           // scratch: the layout of the row being checked
};

void Checker::run() {
  const ObjectRef header = ObjectRef::of(ObjectKind::kHeader);
  const ObjectRef catalogObj = ObjectRef::of(ObjectKind::kCatalog);
  if (reader_.fileSize() % reader_.pageSize() != 0)
    add(K::kPartialPage, reader_.pageCount(), ObjectRef::of(ObjectKind::kFile),
        reader_.fileSize());
  if (reader_.pageCount() < 3) {
    add(K::kTooFewPages, 0, ObjectRef::of(ObjectKind::kFile), reader_.pageCount());
    return;
  }
  claim(0, header, 0);

  // Page 1: the global map of free pages.
  const ObjectRef globalObj = ObjectRef::of(ObjectKind::kFreeMap);
  claim(usage_map::kGlobalMapPage, globalObj, 0);
  UsageMap freePages;
  {
    auto map = UsageMap::read(reader_, makeRowPointer(usage_map::kGlobalMapPage, 0));
    if (!map.ok())
      add(map.status(), globalObj);
    else
      freePages = std::move(*map);
  }

  // The catalog.
  auto objectsPage = reader_.readTyped(catalog::kObjectsTablePage, page_type::kTableDef);
  if (!objectsPage.ok()) {
    add(objectsPage.status(), catalogObj);
    return;
  }
  auto catalog = readCatalog(reader_, codePage_);
  if (!catalog.ok()) {
    add(catalog.status(), catalogObj);
    return;
  }
  report_.tableNames = catalogTableNames(*catalog);
  if (std::none_of(catalog->begin(), catalog->end(), [](const CatalogEntry& e) {
        return e.isTable() && e.tablePage() == catalog::kObjectsTablePage;
      }))
    add(K::kCatalogNotListed, catalog::kObjectsTablePage, catalogObj);
  std::vector<const CatalogEntry*> tables;
  for (const auto& e : *catalog) {
    if (!e.isTable()) continue;
    const PageNumber page = e.tablePage();
    const ObjectRef tableObj = ObjectRef::tableId(e.id);
    if (page >= reader_.pageCount()) {
      add(K::kPageOutsideFile, e.page, catalogObj, page, reader_.pageCount());
      continue;
    }
    auto buffer = reader_.readTyped(page, page_type::kTableDef);
    if (!buffer.ok()) {
      add(buffer.status(), tableObj);
      continue;
    }
    tables.push_back(&e);
    tablePages_.push_back(page);
  }
  std::sort(tablePages_.begin(), tablePages_.end());
  for (const auto* e : tables) {
    if (stopped()) return;
    checkTable(*e);
  }

  // A page in use by an object must not be marked free.
  for (PageNumber p : freePages.pages()) {
    const ObjectRef* owner = owners_.find(p);
    if (owner && !(*owner == header) && !(*owner == globalObj))
      add(K::kUsedPageMarkedFree, p, *owner);
  }

  // Pages no structure reaches and the free map does not list. Jet leaves
  // such pages behind (not damage); a compacted file has none.
  if (stopped()) return;
  for (PageNumber p = 0; p < reader_.pageCount(); ++p) {
    if (owners_.find(p) || freePages.contains(p)) continue;
    if (report_.leakedPages++ == 0) report_.firstLeakedPage = p;
  }
}

void Checker::checkTable(const CatalogEntry& entry) {
  auto table = TableDefinition::read(reader_, entry.tablePage(), codePage_);
  if (!table.ok()) {
    add(table.status(), ObjectRef::tableId(entry.id));
    return;
  }
  checkDefinition(*table, entry.id);
  checkLongValueMaps(*table, entry.id);
  TableRows rows(*table);
  if (!checkRows(*table, entry.id, rows)) return;
  for (std::size_t i = 0; i < rows.indexes(); ++i) {
    if (stopped()) return;
    checkIndex(*table, entry.id, i, rows);
  }
}

// The definition's pages, its length, and what it names: columns, indexes,
// related tables, names.
void Checker::checkDefinition(const TableDefinition& table, std::int32_t id) {
  const ObjectRef tableObj = ObjectRef::tableId(id);
  const PageNumber tdefPage = table.firstPage();
  for (PageNumber p : table.pages()) claim(p, tableObj, tdefPage);
  if (table.parsedLength() != table.declaredLength())
    add(K::kDefinitionLength, tdefPage, tableObj, table.declaredLength(), table.parsedLength());
  const auto& logical = table.logicalIndexes();
  for (std::size_t l = 0; l < logical.size(); ++l) {
    const auto& li = logical[l];
    if (li.physicalIndex >= table.physicalIndexes().size())
      add(K::kMissingPhysicalIndex, tdefPage, tableObj, l, li.physicalIndex);
    if (li.relatedTableType != 0 && li.relatedTable != kNoPage &&
        !std::binary_search(tablePages_.begin(), tablePages_.end(), li.relatedTable))
      add(K::kRelationNotATable, tdefPage, tableObj, l, li.relatedTable);
  }
  // Jet gives a table at most 32 indexes.
  if (table.physicalIndexes().size() > kMaxIndexBits) add(K::kDefinitionCounts, tdefPage, tableObj);
  const auto& physical = table.physicalIndexes();
  for (std::size_t i = 0; i < physical.size(); ++i) {
    if (physical[i].columns.empty()) {
      add(K::kIndexColumnMissing, tdefPage, tableObj, i, tdef::kUnusedIndexColumn);
      continue;
    }
    for (const IndexColumn& ic : physical[i].columns) {
      if (positionOf(table, ic.column) >= 0) continue;
      add(K::kIndexColumnMissing, tdefPage, tableObj, i, ic.column);
      break;
    }
  }
  const JetVersion version = reader_.version();
  for (const TableColumn& col : table.columns())
    if (!nameFitsDefinition(col.name, version, names_))
      add(K::kNameInvalid, tdefPage, tableObj, 0, col.number);
  for (std::size_t l = 0; l < logical.size(); ++l)
    if (!nameFitsDefinition(logical[l].name, version, names_))
      add(K::kNameInvalid, tdefPage, tableObj, 1, l);
}

// Long-value maps: their pages belong to the table's long values.
void Checker::checkLongValueMaps(const TableDefinition& table, std::int32_t id) {
  const ObjectRef lvObj = ObjectRef::longValuesOf(id);
  for (const auto& lv : table.longValueMaps()) {
    UsageMap map;
    if (lv.ownedMap != 0 && readMap(lv.ownedMap, lvObj, map, table.firstPage()))
      for (PageNumber p : map.pages()) claim(p, lvObj, rowPointerPage(lv.ownedMap));
    if (lv.freeMap != 0) readMap(lv.freeMap, lvObj, map, table.firstPage());
  }
}

// The data pages of the owned map and every row on them.
bool Checker::checkRows(const TableDefinition& table, std::int32_t id, TableRows& rows) {
  const ObjectRef tableObj = ObjectRef::tableId(id);
  const PageNumber tdefPage = table.firstPage();
  UsageMap owned;
  if (!readMap(table.ownedPagesMap(), tableObj, owned, tdefPage)) return false;
  UsageMap freeMap;
  readMap(table.freePagesMap(), tableObj, freeMap, tdefPage);

  for (PageNumber p : owned.pages()) {
    if (stopped()) return false;
    auto buffer = reader_.read(p);
    if (!buffer.ok()) {
      add(buffer.status(), tableObj);
      continue;
    }
    const std::uint8_t type = (**buffer)[0];
    const std::uint32_t pageOwner = le32((*buffer)->data() + data_page::kOwnerOffset);
    if (type != page_type::kData || pageOwner != tdefPage) {
      add(K::kForeignPageInMap, p, tableObj, type, pageOwner);
      continue;
    }
    claim(p, tableObj, rowPointerPage(table.ownedPagesMap()));
    auto dp = DataPage::wrap(*buffer, p, reader_.version());
    if (!dp.ok()) {
      add(dp.status(), tableObj);
      continue;
    }
    bool rowsOk = true;
    for (unsigned r = 0; r < dp->rowCount(); ++r) {
      auto slot = dp->slot(r);
      if (!slot.ok()) {
        add(slot.status(), tableObj);
        rowsOk = false;
        continue;
      }
      if (slot->deleted) continue;
      Bytes bytes = dp->rowBytes(*slot);
      PageNumber dataPage = p;
      PageBuffer targetHolder;
      if (slot->lookup) {
        auto moved = followMovedRow(reader_, bytes, p);
        if (!moved.ok()) {
          add(moved.status(), tableObj);
          continue;
        }
        targetHolder = moved->holder;
        bytes = moved->bytes;
        dataPage = moved->page;
      }
      checkRow(table, id, bytes, dataPage, makeRowPointer(p, r), rows);
    }
    if (rowsOk) {
      auto computed = dp->computedFreeSpace();
      if (computed.ok() && *computed != dp->freeSpace())
        add(K::kFreeSpaceMismatch, p, tableObj, dp->freeSpace(), *computed);
    }
  }
  if (table.rowCount() > rows.count())
    add(K::kRowCountAboveRows, tdefPage, tableObj, table.rowCount(), rows.count());
  rows.sort();
  return true;
}

// One live row (`bytes` on `dataPage`, named by `pointer`): its layout, its
// columns and long values, the indexes that should hold it and the key
// prefixes they should give it.
void Checker::checkRow(const TableDefinition& table, std::int32_t id, Bytes bytes,
                       PageNumber dataPage, std::uint32_t pointer, TableRows& rows) {
  const ObjectRef tableObj = ObjectRef::tableId(id);
  RowDecoder decoder(table, reader_, codePage_);
  if (Status laid = decoder.layoutInto(bytes, dataPage, layout_); !laid.ok()) {
    add(laid, tableObj);
    rows.addUnparsed(pointer);
    rows.keysUnknown();
    return;
  }
  const RowDecoder::Layout& layout = layout_;
  const std::optional<std::uint16_t> outside = fixedValues(table, bytes, layout, values_);
  std::uint32_t in = 0;
  const auto& physical = table.physicalIndexes();
  for (std::size_t i = 0; i < rows.indexes(); ++i) {
    if (!indexHoldsRow(table.columns(), physical[i], values_)) continue;
    in |= std::uint32_t{1} << i;
    if (rows.prefix(i).columns.empty()) continue;
    if (outside) {
      rows.keysUnknown();
      continue;
    }
    auto hash = rowPrefixHash(reader_.version(), table, physical[i], rows.prefix(i), values_,
                              pointer, key_);
    if (hash.ok())
      rows.addKey(i, *hash);
    else
      rows.keysUnknown();
  }
  rows.add(pointer, in);

  for (std::size_t c = 0; c < table.columns().size(); ++c) {
    const TableColumn& col = table.columns()[c];
    if (col.isLongValue() && layout.present(col.number) && !col.isFixed() &&
        col.varIndex < layout.varSlots.size()) {
      const auto [s, e] = layout.varSlots[col.varIndex];
      if (e > s) {
        checkLongValue(bytes.subspan(s, e - s), dataPage, ObjectRef::longValuesOf(id));
        continue;
      }
    }
    if (outside && col.number == *outside) {
      add(K::kColumnOutsideRow, dataPage, tableObj, col.number);
      break;
    }
    Status s = decoder.checkColumn(bytes, layout, c, dataPage);
    if (!s.ok()) {
      add(s, tableObj);
      break;
    }
  }
}

// A long value of the table: its pages must be the table's long-value pages.
void Checker::checkLongValue(Bytes slot, PageNumber dataPage, const ObjectRef& lvObj) {
  Status read = readLongValueBytes(reader_, slot, dataPage, longValue_, [&](std::uint32_t ptr) {
    const PageNumber lp = rowPointerPage(ptr);
    const ObjectRef* owner = owners_.find(lp);
    if (lp < reader_.pageCount() && (!owner || !(*owner == lvObj)))
      add(K::kPageNotInMap, lp, lvObj);
  });
  if (!read.ok()) add(read, lvObj);
}

// Physical index i: its pages and map, its tree, and its entries against
// the rows it should hold (each once, with a key that holds the row's values).
void Checker::checkIndex(const TableDefinition& table, std::int32_t id, std::size_t i,
                         const TableRows& rows) {
  const PhysicalIndex& index = table.physicalIndexes()[i];
  const ObjectRef indexObj = ObjectRef::indexOf(id, static_cast<int>(i));
  UsageMap map;
  const bool haveMap = readMap(index.usedPagesMap, indexObj, map, table.firstPage());
  if (haveMap)
    for (PageNumber p : map.pages()) claim(p, indexObj, rowPointerPage(index.usedPagesMap));
  std::vector<std::uint32_t> entries;
  entries.reserve(rows.live().size());  // what a sound index holds
  IndexEntry previous;
  bool havePrevious = false;
  bool orderReported = false;
  std::uint64_t keyDigest = 0;
  std::vector<Fault> problems;
  Status s = IndexTree::walk(
      reader_, index, table.firstPage(),
      [&](const IndexEntry& e) {
        if (havePrevious && compareIndexEntries(previous, e) >= 0 && !orderReported) {
          add(K::kIndexOrder, e.leaf, indexObj);
          orderReported = true;
        }
        previous = e;
        havePrevious = true;
        const std::uint32_t pointer = makeRowPointer(e.page, e.row);
        entries.push_back(pointer);
        if (!rows.prefix(i).columns.empty())
          keyDigest ^= entryPrefixHash(rows.prefix(i), Bytes(e.key), pointer);
      },
      [&](PageNumber p) {
        if (haveMap && !map.contains(p)) add(K::kPageNotInMap, p, indexObj);
      },
      &problems);
  for (Fault& pr : problems) {
    pr.object = indexObj;
    add(pr);
  }
  if (!s.ok()) {
    add(s, indexObj);
    return;
  }
  std::sort(entries.begin(), entries.end());
  // With every entry matched to its row, the keys' digest equals the rows'.
  if (matchEntries(entries, rows, i, indexObj) && rows.keysKnown() &&
      keyDigest != rows.keyDigest(i))
    findKeyMismatch(table, id, i, rows);
}

// The entries of index i (row pointers, ascending) against the rows it
// should hold, both in row order: true when each row has exactly one.
bool Checker::matchEntries(const std::vector<std::uint32_t>& entries, const TableRows& rows,
                           std::size_t i, const ObjectRef& indexObj) {
  const auto& live = rows.live();
  bool matched = true;
  auto skip = [&](std::size_t b) {
    while (b < live.size() && !rows.expected(b, i)) ++b;
    return b;
  };
  std::size_t a = 0, b = skip(0);
  while (a < entries.size() || b < live.size()) {
    if (b == live.size() || (a < entries.size() && entries[a] < live[b])) {
      const std::uint32_t pointer = entries[a];
      const PageNumber page = rowPointerPage(pointer);
      const unsigned row = rowPointerRow(pointer);
      if (a > 0 && entries[a - 1] == pointer)
        add(K::kIndexDuplicateEntry, page, indexObj, row);
      else if (std::binary_search(live.begin(), live.end(), pointer))
        add(K::kIndexEntryForNullRow, page, indexObj, row);
      else
        add(K::kIndexEntryNoRow, page, indexObj, row);
      matched = false;
      ++a;
    } else if (a == entries.size() || live[b] < entries[a]) {
      add(K::kIndexMissingRow, rowPointerPage(live[b]), indexObj, rowPointerRow(live[b]));
      matched = false;
      b = skip(b + 1);
    } else {
      ++a;
      b = skip(b + 1);
    }
  }
  return matched;
}

// Index i holds a key that does not give its row's values: walks it again
// keeping each entry's key hash, then the rows, to name the first such row.
void Checker::findKeyMismatch(const TableDefinition& table, std::int32_t id, std::size_t i,
                              const TableRows& rows) {
  const PhysicalIndex& index = table.physicalIndexes()[i];
  const ObjectRef indexObj = ObjectRef::indexOf(id, static_cast<int>(i));
  struct Keyed {
    std::uint32_t pointer;
    std::uint64_t hash;
  };
  std::vector<Keyed> keyed;
  Status walked = IndexTree::walk(
      reader_, index, table.firstPage(),
      [&](const IndexEntry& e) {
        const std::uint32_t pointer = makeRowPointer(e.page, e.row);
        keyed.push_back({pointer, entryPrefixHash(rows.prefix(i), Bytes(e.key), pointer)});
      },
      nullptr, nullptr);
  std::sort(keyed.begin(), keyed.end(),
            [](const Keyed& x, const Keyed& y) { return x.pointer < y.pointer; });
  auto scan = TableScan::open(reader_, table);
  RowDecoder decoder(table, reader_, codePage_);
  while (walked.ok() && scan.ok()) {
    auto next = scan->next();
    if (!next.ok() || !*next) break;
    const ScannedRow& row = **next;
    const std::uint32_t pointer = makeRowPointer(row.page, row.row);
    auto layout = decoder.layout(row.bytes, row.dataPage);
    if (!layout.ok() || fixedValues(table, row.bytes, *layout, values_)) continue;
    if (!indexHoldsRow(table.columns(), index, values_)) continue;
    auto hash = rowPrefixHash(reader_.version(), table, index, rows.prefix(i), values_, pointer, key_);
    auto it = std::lower_bound(keyed.begin(), keyed.end(), pointer,
                               [](const Keyed& k, std::uint32_t p) { return k.pointer < p; });
    if (!hash.ok() || it == keyed.end() || it->pointer != pointer || it->hash == *hash) continue;
    add(K::kIndexKeyMismatch, row.page, indexObj, row.row);
    return;
  }
  add(K::kIndexKeyMismatch, index.root, indexObj);  // not found again: the index
}

}  // namespace

Result<CheckReport> checkDatabaseDescriptor(int fd, const CheckOptions& options) {
  // Not a regular file, or unreadable; a fault is a finding, found again below.
  auto probe = PageFile::fromDescriptor(fd, kJet3PageSize, false);
  if (!probe.ok() && !faultOf(probe.status())) return probe.error();
  return checkDatabaseFile(descriptorReader(fd, false), options);
}

Result<CheckReport> checkDatabaseFile(std::shared_ptr<const ReadableFile> file,
                                      const CheckOptions& options) {
  CheckReport report;
  auto header = readHeaderFile(file);
  if (!header.ok()) {
    const Fault* f = faultOf(header.status());
    if (!f) return header.error();
    Fault copy = *f;
    if (!copy.object.known())
      copy.object = ObjectRef::of(copy.kind == FaultKind::kFileTooLarge ||
                                          copy.kind == FaultKind::kFileTooShort
                                      ? ObjectKind::kFile
                                      : ObjectKind::kHeader);
    report.findings.push_back(copy);
    return report;
  }
  auto pages = PageFile::over(std::move(file), header->pageSize);
  if (!pages.ok()) return pages.error();
  PageReader reader(std::move(*pages), header->version, header->databaseKey);
  Checker checker(reader, options, report, header->codePage);
  checker.run();
  if (!checker.failure().ok()) return checker.failure().error();
  return report;
}

Result<CheckReport> checkDatabase(const std::filesystem::path& path, const CheckOptions& options) {
  auto fd = openReadOnlyDescriptor(path);
  if (!fd.ok()) return fd.error();
  auto report = checkDatabaseDescriptor(*fd, options);
  ::close(*fd);
  return report;
}

}  // namespace kov::jet
