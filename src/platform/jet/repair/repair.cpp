#include "platform/jet/repair/repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/jet/check/check.h"
#include "platform/jet/compact/table_copy.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/jet/read/data_page.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/page_file.h"
#include "platform/jet/read/usage_map.h"
#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/database_header_builder.h"
#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/index_key_builder.h"
#include "platform/jet/write/table_schema.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using namespace copy;
using K = FaultKind;

RepairResult failed(RepairFailure failure, Status status, std::int32_t table = 0) {
  RepairResult r;
  r.failure = failure;
  r.status = std::move(status);
  r.table = table;
  if (r.table == 0) {
    if (const Fault* f = faultOf(r.status); f && f->object.kind != ObjectKind::kFile &&
                                             f->object.kind != ObjectKind::kHeader &&
                                             f->object.kind != ObjectKind::kFreeMap &&
                                             f->object.kind != ObjectKind::kUsageMaps)
      r.table = f->object.kind == ObjectKind::kCatalog ? catalog::kObjectsTablePage
                                                       : f->object.table;
  }
  return r;
}

// A failure of reading the source: damage it does not mend, or I/O.
RepairResult sourceFailure(Status s, std::int32_t table) {
  if (s.code() == Status::Code::kCorrupt) {
    s = inObject(std::move(s), ObjectRef::tableId(table));
    return failed(RepairFailure::kUnrepairable, std::move(s), table);
  }
  if (s.code() == Status::Code::kNotSupported)
    return failed(RepairFailure::kNotSupported, std::move(s), table);
  return failed(RepairFailure::kIo, std::move(s), table);
}

Error refusal(K kind, PageNumber page, const ObjectRef& object, std::uint64_t a = 0,
              std::uint64_t b = 0) {
  return faultError(Fault{kind, page, object, a, b, {}});
}

// The first slot of the commit table that is not neutral, as a fault. Slots 0
// and 1 hold counters in files Jet closed cleanly and are left alone; a
// slot of any further user must read 00 01.
std::optional<Fault> suspectCommitTable(int fd, std::uint32_t pageSize) {
  std::vector<std::uint8_t> table(header::kCommitTableLength);
  const off_t at = static_cast<off_t>(pageSize - header::kCommitTableLength);
  if (::pread(fd, table.data(), table.size(), at) != static_cast<ssize_t>(table.size()))
    return std::nullopt;  // a page 0 cut short is the check's finding
  for (std::size_t slot = 2; slot < table.size() / 2; ++slot) {
    const std::uint8_t x = table[2 * slot], y = table[2 * slot + 1];
    if (x != writer::kCommitSlotRest[0] || y != writer::kCommitSlotRest[1])
      return Fault{K::kSuspectCommitTable, 0, ObjectRef::of(ObjectKind::kHeader), slot,
                   static_cast<std::uint64_t>(x) << 8 | y, {}};
  }
  return std::nullopt;
}

// Whether repair mends a finding of this kind (some only after a closer look
// while copying: which rows an entry or a page belongs to).
bool mendable(const Fault& f) {
  switch (f.kind) {
    case K::kPartialPage:
    case K::kRowCountAboveRows:
    case K::kFreeSpaceMismatch:
    case K::kUsedPageMarkedFree:
    case K::kIndexEntryNoRow:
    case K::kIndexMissingRow:
      return true;
    case K::kForeignPageInMap:
      return f.object.kind == ObjectKind::kTable;
    case K::kPageNotInMap:
      return f.object.kind == ObjectKind::kIndex || f.object.kind == ObjectKind::kLongValues;
    default:
      return false;
  }
}

// Findings mended by rebuilding, reported as found. Index entries and data
// pages are reported by the copy, as it mends them.
bool reportedAsFound(K kind) {
  return kind != K::kIndexEntryNoRow && kind != K::kIndexMissingRow &&
         kind != K::kForeignPageInMap;
}

// The live rows of a table on a given, ascending list of its data pages, as
// TableScan gives them from the owned map.
class PageListScan {
 public:
  PageListScan(const PageReader& reader, std::vector<PageNumber> pages)
      : reader_(reader), pages_(std::move(pages)) {}

  Result<std::optional<ScannedRow>> next() {
    for (;;) {
      if (!page_) {
        if (index_ >= pages_.size()) return std::optional<ScannedRow>();
        auto dp = DataPage::read(reader_, pages_[index_++]);
        if (!dp) return dp.error();
        page_.emplace(std::move(*dp));
        row_ = 0;
      }
      auto row = nextLiveRow(reader_, *page_, row_, target_);
      if (!row || *row) return row;
      page_.reset();
    }
  }

 private:
  const PageReader& reader_;
  std::vector<PageNumber> pages_;
  std::size_t index_ = 0;
  std::optional<DataPage> page_;
  unsigned row_ = 0;
  PageBuffer target_;
};


// An index's entries as row pointer -> key bytes, packed: the keys in one
// buffer, 16 bytes an entry beside them, sorted by row pointer.
class KeysByRow {
 public:
  void add(std::uint32_t pointer, Bytes key) {
    entries_.push_back({pointer, static_cast<std::uint32_t>(key.size()), bytes_.size()});
    bytes_.insert(bytes_.end(), key.begin(), key.end());
  }
  // Sorts the entries; a row pointer given twice, if any.
  std::optional<std::uint32_t> seal() {
    std::sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.pointer < b.pointer; });
    for (std::size_t k = 1; k < entries_.size(); ++k)
      if (entries_[k].pointer == entries_[k - 1].pointer) return entries_[k].pointer;
    return std::nullopt;
  }
  // The key of the entry naming `pointer`. Requires: seal().
  std::optional<Bytes> find(std::uint32_t pointer) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), pointer,
                               [](const Entry& e, std::uint32_t p) { return e.pointer < p; });
    if (it == entries_.end() || it->pointer != pointer) return std::nullopt;
    return keyOf(*it);
  }
  template <typename F>
  void forEach(F&& f) const {
    for (const Entry& e : entries_) f(e.pointer, keyOf(e));
  }

 private:
  struct Entry {
    std::uint32_t pointer, length;
    std::uint64_t offset;
  };
  Bytes keyOf(const Entry& e) const { return Bytes(bytes_).subspan(e.offset, e.length); }
  std::vector<Entry> entries_;
  std::vector<std::uint8_t> bytes_;
};

// Where a table's rows are and what its indexes hold, worked out from the
// file without trusting the maps the check found fault with.
struct TablePlan {
  std::vector<PageNumber> pages;  // data pages to read, ascending
  std::vector<PageNumber> recovered;  // of those, pages missing from the owned map
  std::vector<KeysByRow> keys;  // per physical index
};

// The key of `row` in `index`, as the check expects it (a Yes/No column is
// never null): false when the row has no entry (all null in an index that
// leaves nulls out); kNotSupported when the engine cannot build it (a text
// column in another collation than General, a type without known keys).
Result<bool> buildKey(JetVersion version, const TableDefinition& def, const PhysicalIndex& index, const RowValues& row,
                      Bin& key) {
  key.clear();
  bool allNull = true;
  for (const IndexColumn& ic : index.columns) {
    const int pos = positionOf(def, ic.column);
    if (pos < 0) return Error(ErrorCode::kNotSupported, "columna de índice inexistente");
    const TableColumn& col = def.columns()[static_cast<std::size_t>(pos)];
    const ColumnValue& v = row.values[static_cast<std::size_t>(pos)];
    if (v.present || col.type == column_type::kBoolean) allNull = false;
    if ((col.type == column_type::kText || col.type == column_type::kMemo) &&
        col.sortOrder != kSortOrderGeneral)
      return Error(ErrorCode::kNotSupported, "orden de clasificación desconocido");
    KOV_RETURN_IF_ERROR(appendKeyColumn(version, col, v, ic.ascending, key));
  }
  return !(allNull && (index.flags & index_flag::kIgnoreNulls));
}

// Called for each row of the mended table: its values (object Ids
// renumbered) and, per physical index, the key of its entry (nullopt: none).
using RowSink = std::function<Status(const RowValues&, std::span<const std::optional<Bytes>>)>;

class Mender {
 public:
  Mender(const Database& db, const RepairOptions& options)
      : db_(db), pages_(db.pages()), version_(db.header().version), options_(options),
        progress_(options.progress, 3 * std::uint64_t{db.pages().pageCount()}) {}

  // Reads the catalog's tables, the data pages' owners, the global map and
  // the owned maps.
  RepairResult survey();
  // Writes the mended copy and verifies it; `temporary` is where it lies.
  RepairResult write(WritableFile& file, const fs::path& temporary);

  std::set<Mended>& mended() { return mended_; }

 private:
  Result<TablePlan> plan(const Table& t);
  // Feeds `sink` the mended rows of `t`; with `record`, notes what it mends.
  Status forEachRow(const Table& t, const TablePlan& plan, bool record, const RowSink& sink);
  RepairResult verify(const fs::path& copyPath);

  const Database& db_;
  const PageReader& pages_;
  JetVersion version_;
  const RepairOptions& options_;
  Progress progress_;
  std::vector<Table> tables_;  // by tdef page
  IdMap ids_;
  std::map<PageNumber, PageNumber> newPages_;
  std::vector<PageNumber> dataOwner_;  // per page: tdef page of a data page, else kNoPage
  UsageMap freePages_;
  std::map<PageNumber, UsageMap> owned_;  // tdef page -> owned map
  std::set<Mended> mended_;
};

RepairResult Mender::survey() {
  for (const CatalogEntry* e : db_.tables(true)) {
    auto def = db_.readTable(*e);
    if (!def) return sourceFailure(def.status(), e->id);
    tables_.push_back(tableToCopy(*e, std::move(*def)));
  }
  sortByDefinitionPage(tables_);
  if (tables_.empty() || tables_.front().definition.firstPage() != catalog::kObjectsTablePage)
    return failed(RepairFailure::kUnrepairable,
                  refusal(K::kWrongPageType, catalog::kObjectsTablePage,
                          ObjectRef::of(ObjectKind::kCatalog), page_type::kTableDef));

  const PageNumber count = pages_.pageCount();
  dataOwner_.assign(count, kNoPage);
  for (PageNumber p = 0; p < count; ++p) {
    auto page = pages_.read(p);
    if (!page) return sourceFailure(page.status(), 0);
    if ((**page)[0] == page_type::kData)
      dataOwner_[p] = le32((*page)->data() + data_page::kOwnerOffset);
    if ((p & 63) == 63) progress_.advance(64);
  }
  progress_.to(count);
  auto freeMap = UsageMap::read(pages_, makeRowPointer(usage_map::kGlobalMapPage, 0));
  if (freeMap) freePages_ = std::move(*freeMap);  // its damage is the check's finding
  for (const Table& t : tables_) {
    auto map = UsageMap::read(pages_, t.definition.ownedPagesMap());
    if (!map) return sourceFailure(map.status(), t.oldId);
    if (map->pagesBeyondFile() != 0)
      return failed(RepairFailure::kUnrepairable,
                    refusal(K::kMapPagesOutsideFile, rowPointerPage(t.definition.ownedPagesMap()),
                            ObjectRef::tableId(t.oldId), map->pagesBeyondFile()),
                    t.oldId);
    owned_.emplace(t.definition.firstPage(), std::move(*map));
  }
  return {};
}

Result<TablePlan> Mender::plan(const Table& t) {
  const TableDefinition& def = t.definition;
  const PageNumber id = def.firstPage();
  const ObjectRef tableObj = ObjectRef::tableId(t.oldId);
  TablePlan plan;
  plan.keys.resize(def.physicalIndexes().size());
  std::vector<bool> confirmed(pages_.pageCount());  // pages the index entries point into
  for (std::size_t i = 0; i < plan.keys.size(); ++i) {
    auto& keys = plan.keys[i];
    Status s = IndexTree::walk(
        pages_, def.physicalIndexes()[i], id,
        [&](const IndexEntry& e) {
          keys.add(makeRowPointer(e.page, e.row), e.key);
          if (e.page < confirmed.size()) confirmed[e.page] = true;
        },
        nullptr, nullptr);
    if (!s) return inObject(std::move(s).error(), ObjectRef::indexOf(t.oldId, static_cast<int>(i)));
    if (const auto twice = keys.seal())
      return refusal(K::kIndexDuplicateEntry, rowPointerPage(*twice),
                     ObjectRef::indexOf(t.oldId, static_cast<int>(i)), rowPointerRow(*twice));
  }

  const UsageMap& owned = owned_.at(id);
  for (PageNumber p : owned.pages()) {
    if (dataOwner_[p] == id) {
      plan.pages.push_back(p);
      continue;
    }
    // A page the map should not list: harmless only when it is free or
    // another table's own (its map lists it too); else it may hold our rows.
    const PageNumber other = dataOwner_[p];
    const bool othersPage = other != kNoPage && owned_.count(other) && owned_.at(other).contains(p);
    if (!freePages_.contains(p) && !othersPage) {
      auto page = pages_.read(p);
      return refusal(K::kForeignPageInMap, p, tableObj, page ? (**page)[0] : 0,
                     other == kNoPage ? 0 : other);
    }
    mended_.insert({K::kForeignPageInMap, tableObj});
  }
  // Data pages of the table its map lacks: taken when its index entries
  // vouch for them; a page with live rows nothing vouches for is refused.
  for (PageNumber p = 0; p < dataOwner_.size(); ++p) {
    if (dataOwner_[p] != id || owned.contains(p)) continue;
    if (confirmed[p]) {
      if (id == catalog::kObjectsTablePage)  // the tables were listed from the map
        return refusal(K::kPageNotInMap, p, ObjectRef::of(ObjectKind::kCatalog));
      plan.recovered.push_back(p);
      plan.pages.push_back(p);
      continue;
    }
    if (freePages_.contains(p)) continue;  // freed, old content
    auto dp = DataPage::read(pages_, p);
    if (!dp) return inObject(dp.error(), tableObj);
    for (unsigned r = 0; r < dp->rowCount(); ++r)
      if (!(dp->rowEntry(r) & data_page::kRowDeletedFlag))
        return refusal(K::kPageNotInMap, p, tableObj, r);
  }
  std::sort(plan.pages.begin(), plan.pages.end());
  return plan;
}

Status Mender::forEachRow(const Table& t, const TablePlan& plan, bool record,
                          const RowSink& sink) {
  const TableDefinition& def = t.definition;
  const PageNumber id = def.firstPage();
  const auto& physical = def.physicalIndexes();
  if (record && !plan.recovered.empty())
    mended_.insert({K::kPageNotInMap, ObjectRef::tableId(t.oldId)});
  PageListScan scan(pages_, plan.pages);
  RowDecoder decoder(def, pages_, db_.codePage());
  RowValues row;
  std::vector<Bin> keyBytes(physical.size());
  std::vector<std::optional<Bytes>> keys(physical.size());
  std::vector<std::uint32_t> live;  // row pointers, ascending as the scan goes
  std::vector<std::optional<std::uint32_t>> firstBuilt(physical.size());  // row given a built key
  std::vector<bool> disagrees(physical.size());
  for (;;) {
    auto next = scan.next();
    if (!next) return inObject(next.status(), ObjectRef::tableId(t.oldId));
    if (!*next) break;
    KOV_RETURN_IF_ERROR(inObject(readRow(t, decoder, pages_, **next, &ids_, row),
                                 ObjectRef::tableId(t.oldId)));
    const std::uint32_t pointer = makeRowPointer((*next)->page, (*next)->row);
    live.push_back(pointer);
    for (std::size_t i = 0; i < physical.size(); ++i) {
      const ObjectRef indexObj = ObjectRef::indexOf(t.oldId, static_cast<int>(i));
      keys[i].reset();
      if (const auto found = plan.keys[i].find(pointer)) {
        if (t.anyRemapped) {
          auto key = remapKey(version_, t, physical[i], Bin(found->begin(), found->end()), row);
          if (!key) return inObject(key.status(), indexObj);
          keyBytes[i] = std::move(*key);
        } else {
          keyBytes[i].assign(found->begin(), found->end());
          // The encoder must give the keys this index holds, else a key it
          // builds for a missing row would be a guess.
          Bin check;
          auto same = buildKey(version_, def, physical[i], row, check);
          if (same && *same && check != keyBytes[i]) disagrees[i] = true;
        }
        keys[i] = Bytes(keyBytes[i]);
        continue;
      }
      // A row the index lacks: its key built from its values.
      auto built = buildKey(version_, def, physical[i], row, keyBytes[i]);
      if (!built) {
        if (built.status().code() != Status::Code::kNotSupported)
          return inObject(built.status(), indexObj);
        return refusal(K::kIndexMissingRow, (*next)->page, indexObj, (*next)->row);
      }
      if (!*built) continue;  // all null in an index that leaves nulls out
      keys[i] = Bytes(keyBytes[i]);
      if (!firstBuilt[i]) firstBuilt[i] = pointer;
      if (record) mended_.insert({K::kIndexMissingRow, indexObj});
    }
    KOV_RETURN_IF_ERROR(sink(row, keys));
  }
  if (!std::is_sorted(live.begin(), live.end())) std::sort(live.begin(), live.end());
  for (std::size_t i = 0; i < physical.size(); ++i)
    if (firstBuilt[i] && disagrees[i])
      return refusal(K::kIndexMissingRow, rowPointerPage(*firstBuilt[i]),
                     ObjectRef::indexOf(t.oldId, static_cast<int>(i)),
                     rowPointerRow(*firstBuilt[i]));
  // Entries naming no live row: dropped when they point into the table's own
  // data pages (a row deleted or gone); elsewhere the row may be lost.
  for (std::size_t i = 0; i < physical.size(); ++i) {
    const ObjectRef indexObj = ObjectRef::indexOf(t.oldId, static_cast<int>(i));
    Status refused;
    plan.keys[i].forEach([&](std::uint32_t pointer, Bytes) {
      if (!refused || std::binary_search(live.begin(), live.end(), pointer)) return;
      const PageNumber p = rowPointerPage(pointer);
      if (p >= dataOwner_.size() || dataOwner_[p] != id) {
        refused = refusal(K::kIndexEntryNoRow, p, indexObj, rowPointerRow(pointer));
        return;
      }
      if (record) mended_.insert({K::kIndexEntryNoRow, indexObj});
    });
    KOV_RETURN_IF_ERROR(refused);
  }
  return Status::ok();
}

RepairResult Mender::write(WritableFile& file, const fs::path& temporary) {
  auto page0 = pages_.read(0);
  if (!page0) return sourceFailure(page0.status(), 0);
  auto builder = DatabaseHeaderBuilder::preserving(**page0);
  if (!builder) return sourceFailure(builder.status(), 0);
  DatabaseWriter writer(file, std::move(*builder));

  for (Table& t : tables_) {
    auto declared = writer.declareTable(schemaOf(t.definition, t.name));
    if (!declared) return failed(RepairFailure::kNotSupported, declared.status(), t.oldId);
    t.newPage = *declared;
    newPages_[t.definition.firstPage()] = *declared;
    ids_[t.oldId] = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(t.oldId) & ~catalog::kObjectIdPageMask) | *declared);
  }
  for (Table& t : tables_) {
    const auto& logical = t.definition.logicalIndexes();
    for (std::size_t i = 0; i < logical.size(); ++i) {
      auto it = newPages_.find(logical[i].relatedTable);
      Status s = writer.setRelatedTable(t.newPage, i, it == newPages_.end() ? kNoPage : it->second);
      if (!s) return failed(RepairFailure::kNotSupported, s, t.oldId);
    }
  }
  const std::uint64_t count = pages_.pageCount();
  PassProgress pass(progress_, pages_, count, count);
  for (const Table& t : tables_) {
    auto plan = this->plan(t);
    if (!plan) return sourceFailure(plan.status(), t.oldId);
    Status s = forEachRow(t, *plan, true,
                          [&](const RowValues& row, std::span<const std::optional<Bytes>> keys) {
                            auto added = writer.addRow(t.newPage, row.values, keys);
                            pass.tick();
                            return added ? Status::ok() : added.status();
                          });
    if (!s) return sourceFailure(s, t.oldId);
    pass.tell();
  }
  Status finished = writer.finish();
  if (!finished) return failed(RepairFailure::kIo, finished);
  file.startSync();  // the disk writes the copy while it is verified
  progress_.to(2 * std::uint64_t{pages_.pageCount()});
  return verify(temporary);
}

using Entry = std::pair<Bin, std::uint64_t>;  // key, row ordinal

RepairResult Mender::verify(const fs::path& copyPath) {
  auto differs = [](const char* what, std::int32_t table = 0) {
    return failed(RepairFailure::kVerification, Error(ErrorCode::kCorrupt, what), table);
  };
  auto copy = Database::open(copyPath);
  if (!copy) return failed(RepairFailure::kVerification, copy.status());
  if (!sameHeader(db_.header(), (*copy)->header()))
    return differs("la cabecera de la copia difiere");
  std::vector<const CatalogEntry*> copied = (*copy)->tables(true);
  std::sort(copied.begin(), copied.end(), [](const CatalogEntry* a, const CatalogEntry* b) {
    return a->tablePage() < b->tablePage();
  });
  if (copied.size() != tables_.size()) return differs("la copia no tiene las mismas tablas");
  const PageReader& to = (*copy)->pages();
  const std::uint64_t count = pages_.pageCount();
  PassProgress pass(progress_, to, 2 * count, count);
  RowValues b;
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    const Table& t = tables_[i];
    if (copied[i]->name != t.name || copied[i]->tablePage() != t.newPage)
      return differs("la tabla no está en la copia", t.oldId);
    auto def = (*copy)->readTable(*copied[i]);
    if (!def) return failed(RepairFailure::kVerification, def.status(), t.oldId);
    if (!sameDefinition(t.definition, *def, newPages_))
      return differs("la definición de la tabla difiere", t.oldId);
    const Table c{t.name, std::move(*def), 0, t.newPage, t.remapped, t.anyRemapped};
    auto scan = TableScan::open(to, c.definition);
    if (!scan) return failed(RepairFailure::kVerification, scan.status(), t.oldId);
    RowDecoder decoder(c.definition, to, (*copy)->codePage());
    const std::size_t indexes = t.definition.physicalIndexes().size();
    std::vector<std::vector<Entry>> expected(indexes);
    std::vector<std::uint32_t> copyRows;  // the copy's row pointers; a row's ordinal is its place
    std::uint64_t n = 0;
    const char* difference = nullptr;
    auto plan = this->plan(t);
    if (!plan) return sourceFailure(plan.status(), t.oldId);
    Status s = forEachRow(
        t, *plan, false, [&](const RowValues& a, std::span<const std::optional<Bytes>> keys) -> Status {
          auto next = scan->next();
          if (!next) return next.status();
          if (!*next) {
            difference = "la copia no tiene las mismas filas";
            return Status(Error(ErrorCode::kCorrupt, difference));
          }
          KOV_RETURN_IF_ERROR(readRow(c, decoder, to, **next, nullptr, b));
          for (std::size_t k = 0; k < a.values.size(); ++k) {
            if (a.values[k].present != b.values[k].present ||
                !std::equal(a.values[k].bytes.begin(), a.values[k].bytes.end(),
                            b.values[k].bytes.begin(), b.values[k].bytes.end())) {
              difference = "una fila de la copia difiere";
              return Status(Error(ErrorCode::kCorrupt, difference));
            }
          }
          for (std::size_t k = 0; k < indexes; ++k)
            if (keys[k]) expected[k].emplace_back(Bin(keys[k]->begin(), keys[k]->end()), n);
          const std::uint32_t pointer = makeRowPointer((*next)->page, (*next)->row);
          if (!copyRows.empty() && pointer <= copyRows.back()) {
            difference = "las filas de la copia no están en orden";
            return Status(Error(ErrorCode::kCorrupt, difference));
          }
          copyRows.push_back(pointer);
          ++n;
          pass.tick();
          return Status::ok();
        });
    if (difference) return differs(difference, t.oldId);
    if (!s) return failed(RepairFailure::kVerification, s, t.oldId);
    auto extra = scan->next();
    if (!extra || *extra) return differs("la copia no tiene las mismas filas", t.oldId);
    pass.tell();
    std::vector<Entry> got;
    for (std::size_t k = 0; k < indexes; ++k) {
      got.clear();
      bool stray = false;
      s = IndexTree::walk(
          to, c.definition.physicalIndexes()[k], c.definition.firstPage(),
          [&](const IndexEntry& e) {
            const std::uint32_t pointer = makeRowPointer(e.page, e.row);
            auto it = std::lower_bound(copyRows.begin(), copyRows.end(), pointer);
            if (it == copyRows.end() || *it != pointer) {
              stray = true;
              return;
            }
            got.emplace_back(e.key, static_cast<std::uint64_t>(it - copyRows.begin()));
          },
          nullptr, nullptr);
      if (!s) return failed(RepairFailure::kVerification, s, t.oldId);
      std::sort(got.begin(), got.end());
      std::sort(expected[k].begin(), expected[k].end());
      if (stray || got != expected[k])
        return differs("las entradas de un índice de la copia difieren", t.oldId);
    }
  }
  auto report = checkDatabase(copyPath);
  if (!report) return failed(RepairFailure::kVerification, report.status());
  if (!report->clean())
    return failed(RepairFailure::kVerification, faultError(report->findings.front()));
  return {};
}

}  // namespace

RepairResult repairDatabase(const fs::path& path, const RepairOptions& options) {
  FileSystem& files = options.files ? *options.files : FileSystem::posix();
  // A link is repaired where it leads; the link stays.
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(path, ec)) {
    target = fs::canonical(path, ec);
    if (ec) return failed(RepairFailure::kIo, fileFailure(ec.value()));
  }

  // Held until the end: while it lives no other program can open the file.
  auto guard = ExclusiveAccess::acquire(target);
  if (!guard)
    return failed(guard.status().code() == Status::Code::kInUse ? RepairFailure::kInUse
                                                                 : RepairFailure::kIo,
                  guard.status());
  const int fd = guard->descriptor();

  CheckOptions checkOptions;
  checkOptions.maxFindings = std::size_t{1} << 20;
  auto report = checkDatabaseDescriptor(fd, checkOptions);
  if (!report) return failed(RepairFailure::kIo, report.status());
  RepairResult result;
  result.tableNames = report->tableNames;
  auto refuse = [&](RepairResult r) {
    r.tableNames = report->tableNames;
    return r;
  };
  if (report->truncated)
    return refuse(failed(RepairFailure::kUnrepairable, faultError(report->findings.back())));
  for (const Fault& f : report->findings)
    if (!mendable(f)) return refuse(failed(RepairFailure::kUnrepairable, faultError(f)));

  auto header = readHeaderDescriptor(fd);
  if (!header) return refuse(sourceFailure(header.status(), 0));
  std::vector<Fault> found = report->findings;
  if (auto commit = suspectCommitTable(fd, header->pageSize)) found.push_back(*commit);
  if (found.empty()) return result;  // healthy: nothing is written

  // Written by rename, so the file must be one we may write.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(failed(RepairFailure::kIo, fileFailure(errno)));
  if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR)
    return refuse(failed(RepairFailure::kIo, fileFailure(EACCES)));

  auto db = Database::openDescriptor(fd);
  if (!db) return refuse(sourceFailure(db.status(), 0));
  Mender mender(**db, options);
  for (const Fault& f : found)
    if (reportedAsFound(f.kind)) mender.mended().insert({f.kind, f.object});
  if (RepairResult r = mender.survey(); !r.ok()) return refuse(std::move(r));

  auto atomic = AtomicFile::open(files, target, AtomicMode::kReplace);
  if (!atomic) return refuse(failed(RepairFailure::kIo, atomic.status()));
  if (RepairResult r = mender.write((*atomic)->file(), (*atomic)->temporaryPath()); !r.ok()) {
    (*atomic)->discard();
    return refuse(std::move(r));
  }
  if (::chmod((*atomic)->temporaryPath().c_str(), st.st_mode & 07777) != 0) {
    const int err = errno;
    (*atomic)->discard();
    return refuse(failed(RepairFailure::kIo, fileFailure(err)));
  }
  Status committed = (*atomic)->commit();
  if (!committed) return refuse(failed(RepairFailure::kIo, committed));
  if (options.progress) options.progress(3 * std::uint64_t{(*db)->pages().pageCount()},
                                         3 * std::uint64_t{(*db)->pages().pageCount()});
  result.mended.assign(mender.mended().begin(), mender.mended().end());
  return result;
}

std::string repairFailureText(const RepairResult& r) {
  const std::string cause = describeStatus(r.status, r.tableNames);
  switch (r.failure) {
    case RepairFailure::kNone:
      return {};
    case RepairFailure::kInUse:
      return "No se puede reparar la base de datos: " + cause;
    case RepairFailure::kUnrepairable:
      return "La base de datos tiene daños que no se pueden reparar sin perder datos: " + cause +
             ". No se ha modificado el archivo.";
    case RepairFailure::kVerification:
      return "La copia reparada no coincide con el original" +
             (r.table != 0 ? " (" + describeObject(ObjectRef::tableId(r.table), r.tableNames) + ")"
                           : std::string()) +
             ": " + cause + ". No se ha modificado el archivo.";
    case RepairFailure::kNotSupported:
      return "No se puede reparar esta base de datos: " + cause +
             ". No se ha modificado el archivo.";
    case RepairFailure::kIo:
      return "No se puede reparar la base de datos: " + cause;
  }
  return {};
}

std::string describeMended(const Mended& m, const TableNames& names) {
  std::string what;
  switch (m.kind) {
    case K::kPartialPage: what = "descartados los bytes tras la última página completa"; break;
    case K::kSuspectCommitTable: what = "restablecida la tabla de confirmaciones"; break;
    case K::kRowCountAboveRows: what = "recontadas las filas"; break;
    case K::kFreeSpaceMismatch: what = "recalculado el espacio libre de sus páginas"; break;
    case K::kForeignPageInMap: what = "quitadas de su mapa páginas que no son suyas"; break;
    case K::kPageNotInMap: what = "añadidas a su mapa páginas que le faltaban"; break;
    case K::kUsedPageMarkedFree: what = "rehecho el mapa de páginas libres"; break;
    case K::kIndexEntryNoRow: what = "quitadas entradas que no apuntan a ninguna fila"; break;
    case K::kIndexMissingRow: what = "añadidas las filas que le faltaban"; break;
    default: what = describeFaultKind(Fault{m.kind, kNoPage, m.object, 0, 0, {}}, names); break;
  }
  return describeObject(m.object, names) + ": " + what;
}

}  // namespace kov::jet
