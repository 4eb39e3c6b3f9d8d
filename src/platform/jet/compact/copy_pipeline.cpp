#include "platform/jet/compact/copy_pipeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <thread>
#include <utility>

#include "platform/jet/compact/digest.h"
#include "platform/jet/compact/key_remap.h"
#include "platform/jet/compact/replacement.h"
#include "platform/jet/compact/same_structure.h"
#include "platform/jet/grow.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/write/database_header_builder.h"
#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/table_schema.h"

namespace kov::jet::copy {
namespace {

using K = MaintenanceFailure;

// A failure of the writer: the file layer's (it carries errno) or the
// writer's refusal of something it cannot store.
MaintenanceResult writeFailure(Status s, std::int32_t table = 0) {
  return failed(s.systemError() != 0 ? K::kIo : K::kNotSupported, std::move(s), table);
}

using Entry = std::pair<Bin, std::uint32_t>;  // key, place of the row

// Starts loading the cache line of `p`. The compiler's own builtin can be
// dropped with a loop that does nothing else.
inline void prefetch(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

// Where each row of a table went: source row pointer -> the copy's. Rows
// come in scan order (ascending pointers, since a scan goes by page then
// row); a lookup is two reads: per page of the table's span, where its rows'
// places start; per row number up to the last live one on the page, its new
// place (0: no live row there, as no row of a copy sits on page 0).
class NewPlaces {
 public:
  void clear() {
    firstSlot_.clear();
    places_.clear();
    count_ = 0;
    last_ = 0;
    ascending_ = true;
  }
  void push(std::uint32_t pointer, std::uint32_t place) {
    if (count_ != 0 && pointer <= last_) {
      ascending_ = false;
      return;
    }
    const PageNumber page = rowPointerPage(pointer);
    if (count_ == 0) firstPage_ = page;
    while (firstSlot_.size() <= page - firstPage_) {
      growGently(firstSlot_, firstSlot_.size() + 1);
      firstSlot_.push_back(static_cast<std::uint32_t>(places_.size()));
    }
    const std::size_t slot = std::size_t{firstSlot_.back()} + rowPointerRow(pointer);
    if (places_.size() <= slot) {
      growGently(places_, slot + 1);
      places_.resize(slot + 1, 0);
    }
    places_[slot] = place;
    ++count_;
    last_ = pointer;
  }
  // False when pointers came out of order (nothing to look up then).
  bool ascending() const { return ascending_; }
  // Starts loading what find(pointer) reads first.
  void prefetchPage(std::uint32_t pointer) const {
    const std::size_t k = rowPointerPage(pointer) - std::size_t{firstPage_};
    if (k < firstSlot_.size()) prefetch(&firstSlot_[k]);
  }
  // Then what it reads second.
  void prefetchSlot(std::uint32_t pointer) const {
    const std::size_t k = rowPointerPage(pointer) - std::size_t{firstPage_};
    if (k >= firstSlot_.size()) return;
    const std::size_t slot = std::size_t{firstSlot_[k]} + rowPointerRow(pointer);
    if (slot < places_.size()) prefetch(&places_[slot]);
  }
  // The copy's pointer of the row at `pointer`, or 0 when no row was there.
  std::uint32_t find(std::uint32_t pointer) const {
    const PageNumber page = rowPointerPage(pointer);
    if (page < firstPage_ || page - firstPage_ >= firstSlot_.size()) return 0;
    const std::size_t k = page - firstPage_;
    const std::size_t end = k + 1 < firstSlot_.size() ? firstSlot_[k + 1] : places_.size();
    const std::size_t slot = std::size_t{firstSlot_[k]} + rowPointerRow(pointer);
    return slot < end ? places_[slot] : 0;
  }

 private:
  std::vector<std::uint32_t> firstSlot_;  // per page from firstPage_
  std::vector<std::uint32_t> places_;
  PageNumber firstPage_ = 0;
  std::uint64_t count_ = 0;
  std::uint32_t last_ = 0;
  bool ascending_ = true;
};

// Index entries of the source on their way to the copy, in batches that go
// through three steps as the entries after them come: the load of what a
// lookup reads first is started, then that of what it reads second, then the
// lookups are made. Each load has a batch's time to arrive, and the loads of
// a batch overlap instead of following one another.
class EntryBatch {
 public:
  static constexpr std::size_t kSize = 16;
  // Adds an entry; true when its batch is full (time to step()).
  bool add(const IndexEntry& e) {
    Batch& b = batches_[filling_];
    if (b.size == b.keys.size()) b.keys.emplace_back();
    b.keys[b.size].assign(e.key.begin(), e.key.end());
    b.pointers[b.size] = makeRowPointer(e.page, e.row);
    return ++b.size == kSize;
  }
  // Moves every batch a step on: the oldest is given to visit(key, new place
  // or 0), in order, and emptied for the next entries.
  template <typename Visit>
  Status step(const NewPlaces& places, Visit&& visit) {
    const Batch& filled = batches_[filling_];
    for (std::size_t k = 0; k < filled.size; ++k) places.prefetchPage(filled.pointers[k]);
    const Batch& before = batches_[(filling_ + 2) % 3];
    for (std::size_t k = 0; k < before.size; ++k) places.prefetchSlot(before.pointers[k]);
    filling_ = (filling_ + 1) % 3;
    return visitAll(batches_[filling_], places, visit);
  }
  // Gives every entry still held to visit, in order.
  template <typename Visit>
  Status finish(const NewPlaces& places, Visit&& visit) {
    Status s;
    for (int n = 0; n < 3 && s.ok(); ++n) {
      filling_ = (filling_ + 1) % 3;
      s = visitAll(batches_[filling_], places, visit);
    }
    clear();
    return s;
  }
  // Forgets the entries held (after a failure).
  void clear() {
    for (Batch& b : batches_) b.size = 0;
    filling_ = 0;
  }

 private:
  struct Batch {
    std::vector<Bin> keys;
    std::array<std::uint32_t, kSize> pointers{};
    std::size_t size = 0;
  };
  template <typename Visit>
  static Status visitAll(Batch& b, const NewPlaces& places, Visit& visit) {
    Status s;
    for (std::size_t k = 0; k < b.size && s.ok(); ++k)
      s = visit(b.keys[k], places.find(b.pointers[k]));
    b.size = 0;
    return s;
  }

  std::array<Batch, 3> batches_;
  std::size_t filling_ = 0;
};

// What the copy read of a table and where it put it, which the written file
// must hold: the rows in scan order (values as written, and the place the
// writer gave each), and each index's entries as (key, place of the row) in
// the index's order. Places stand for rows: the rows' digest ties each place
// to its row's values, so entries need no lookup of their row.
struct Written {
  RowDigests rows;
  std::vector<Digest> entries;
  bool sortedEntries = false;  // entries digested in (key, place) order
};

// Entries of a table whose keys are encoded again (their order may change):
// collected, then digested in order.
void digestSorted(std::vector<Entry>& entries, Digest& digest) {
  std::sort(entries.begin(), entries.end());
  for (const Entry& e : entries) digest.entry(Bytes(e.first), e.second);
  entries.clear();
  entries.shrink_to_fit();
}

// The tables of the written file, in the order of `tables`, with their
// definitions read back and compared.
struct CopiedTable {
  const Table* table;
  Table copy;
};

MaintenanceResult differs(const Table& t, const char* what) {
  return failed(K::kVerification, Error(ErrorCode::kCorrupt, what), t.oldId);
}

// Data pages verified between two reports of the verification's progress.
constexpr std::uint64_t kTellEvery = 4;

// A share of the rows' verification: the copy's pages of table `table` that
// lie in one group (RowDigests), in its map's order.
struct RowUnit {
  std::size_t table;
  std::vector<PageNumber> pages;
};

// What verifying a unit found: its rows and groups, and its failure.
struct UnitResult {
  std::uint64_t rows = 0;
  std::uint64_t groups = 0;
  bool differs = false;
  MaintenanceResult failure;
};

// The copy's data pages of every table, a group at a time.
MaintenanceResult rowUnits(const Database& copy, const std::vector<CopiedTable>& tables,
                           std::vector<RowUnit>& units) {
  for (std::size_t i = 0; i < tables.size(); ++i) {
    auto pages = TableScan::mapPages(copy.pages(), tables[i].copy.definition);
    if (!pages.ok()) return failed(K::kVerification, pages.status(), tables[i].table->oldId);
    for (const PageNumber p : *pages) {
      if (units.empty() || units.back().table != i ||
          RowDigests::groupOf(units.back().pages.back()) != RowDigests::groupOf(p))
        units.push_back({i, {}});
      units.back().pages.push_back(p);
    }
  }
  return {};
}

// The rows of `units` read back from the copy and digested a group at a
// time, each group against the written group it must equal. `tell` (when
// set) is given the share's data pages done, every few pages.
void verifyRowUnits(const Database& copy, const std::vector<CopiedTable>& tables,
                    const std::vector<Written>& written, std::span<const RowUnit> units,
                    std::span<UnitResult> results, const std::function<void(std::uint64_t)>& tell) {
  const PageReader& to = copy.pages();
  std::uint64_t pagesDone = 0;  // of the units before this one
  RowValues row;
  for (std::size_t u = 0; u < units.size(); ++u) {
    const RowUnit& unit = units[u];
    UnitResult& result = results[u];
    const Table& c = tables[unit.table].copy;
    const std::int32_t id = tables[unit.table].table->oldId;
    TableScan scan = TableScan::ofPages(to, c.definition, unit.pages);
    RowDecoder decoder(c.definition, to, copy.codePage());
    RowDigests digests;
    std::uint64_t pagesFinished = 0;  // of this unit: pages whose rows are all read
    PageNumber lastPage = kNoPage;
    for (;;) {
      auto next = scan.next();
      if (!next.ok()) {
        result.failure = failed(K::kVerification, next.status(), id);
        return;
      }
      if (!*next) break;
      Status s = readRow(c, decoder, to, **next, nullptr, row);
      if (!s.ok()) {
        result.failure = failed(K::kVerification, s, id);
        return;
      }
      if ((*next)->page != lastPage) {
        if (lastPage != kNoPage && ++pagesFinished % kTellEvery == 0 && tell)
          tell(pagesDone + pagesFinished);
        lastPage = (*next)->page;
      }
      digests.row(makeRowPointer((*next)->page, (*next)->row));
      for (const ColumnValue& v : row.values) digests.value(v.present, v.bytes);
    }
    digests.finish();
    const auto& want = written[unit.table].rows.groups();
    for (const RowDigests::Group& g : digests.groups()) {
      auto it =
          std::lower_bound(want.begin(), want.end(), g.group,
                           [](const RowDigests::Group& w, PageNumber n) { return w.group < n; });
      if (it == want.end() || !(*it == g)) result.differs = true;
    }
    result.rows = digests.count();
    result.groups = digests.groups().size();
    pagesDone += unit.pages.size();
    if (tell) tell(pagesDone);
  }
}

// The rows of every table against the written groups, from what each unit
// found: the first table that differs, its read failures before its counts.
MaintenanceResult rowsVerdict(const std::vector<CopiedTable>& tables,
                              const std::vector<Written>& written,
                              const std::vector<RowUnit>& units,
                              const std::vector<UnitResult>& results) {
  std::size_t u = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    std::uint64_t rows = 0, groups = 0;
    bool anyDiffers = false;
    for (; u < units.size() && units[u].table == i; ++u) {
      if (!results[u].failure.ok()) return results[u].failure;
      rows += results[u].rows;
      groups += results[u].groups;
      anyDiffers = anyDiffers || results[u].differs;
    }
    if (rows != written[i].rows.count())
      return differs(*tables[i].table, "la copia no tiene las mismas filas");
    if (anyDiffers || groups != written[i].rows.groups().size())
      return differs(*tables[i].table, "una fila de la copia difiere");
  }
  return {};
}

// The entries of every index of the copy against the digests of the source's.
MaintenanceResult verifyEntries(const Database& copy, const std::vector<CopiedTable>& tables,
                            std::vector<Written>& written) {
  std::vector<Entry> sorted;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Table& c = tables[i].copy;
    const std::int32_t id = tables[i].table->oldId;
    const auto& indexes = c.definition.physicalIndexes();
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      Digest entries;
      std::vector<Fault> problems;
      Status walked = IndexTree::walk(
          copy.pages(), indexes[k], c.definition.firstPage(),
          [&](const IndexEntry& e) {
            const std::uint32_t place = makeRowPointer(e.page, e.row);
            if (written[i].sortedEntries)
              sorted.emplace_back(e.key, place);
            else
              entries.entry(Bytes(e.key), place);
          },
          nullptr, &problems);
      if (!walked.ok()) return failed(K::kVerification, walked, id);
      if (!problems.empty())
        return failed(K::kVerification, faultError(problems.front()), id);
      if (written[i].sortedEntries) digestSorted(sorted, entries);
      if (entries.count() != written[i].entries[k].count() ||
          entries.finish() != written[i].entries[k].finish())
        return differs(*tables[i].table, "las entradas de un índice de la copia difieren");
    }
  }
  return {};
}

// Share of the rows' pages that the calling thread verifies, in percent; the
// other thread verifies the index entries first, then the rest.
constexpr std::uint64_t kOwnShare = 75;

// Compares the written file with what the copy read of the source: header,
// tables and definitions, then the rows and the index entries, on two
// threads. The source is not read again.
MaintenanceResult verify(const DatabaseHeader& source, const std::shared_ptr<const ReadableFile>& copyFile,
                         const std::vector<Table>& tables, std::vector<Written>& written,
                         Progress& progress, std::uint64_t from) {
  auto copy = Database::openFile(copyFile);
  if (!copy.ok()) return failed(K::kVerification, copy.status());
  if (!sameHeader(source, (*copy)->header()))
    return failed(K::kVerification,
                  Error(ErrorCode::kCorrupt, "la cabecera de la copia difiere"));
  std::vector<const CatalogEntry*> entries = (*copy)->tables(true);
  std::sort(entries.begin(), entries.end(),
            [](const CatalogEntry* a, const CatalogEntry* b) { return a->tablePage() < b->tablePage(); });
  if (entries.size() != tables.size())
    return failed(K::kVerification,
                  Error(ErrorCode::kCorrupt, "la copia no tiene las mismas tablas"));
  std::map<PageNumber, PageNumber> pages;
  for (const Table& t : tables) pages[t.definition.firstPage()] = t.newPage;
  std::vector<CopiedTable> copied;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Table& t = tables[i];
    if (entries[i]->name != t.name || entries[i]->tablePage() != t.newPage)
      return differs(t, "la tabla no está en la copia");
    auto def = (*copy)->readTable(*entries[i]);
    if (!def.ok()) return failed(K::kVerification, def.status(), t.oldId);
    if (!sameDefinition(t.definition, *def, pages))
      return differs(t, "la definición de la tabla difiere");
    if (def->rowCount() != written[i].rows.count())
      return differs(t, "el recuento de filas de la copia difiere");
    copied.push_back({&t, Table{t.name, std::move(*def), 0, t.newPage, t.remapped, t.anyRemapped}});
  }

  std::vector<RowUnit> units;
  if (MaintenanceResult r = rowUnits(**copy, copied, units); !r.ok()) return r;
  // The rows are shared out between this thread and a second one, which
  // verifies the entries first (through a reader of its own): this thread
  // takes the first units, up to kOwnShare of the pages.
  std::uint64_t total = 0;
  for (const RowUnit& u : units) total += u.pages.size();
  std::size_t split = 0;
  std::uint64_t own = 0;
  while (split < units.size() && own * 100 < total * kOwnShare) own += units[split++].pages.size();
  std::vector<UnitResult> results(units.size());
  const std::span<const RowUnit> all(units);

  auto second = Database::openFile(copyFile);
  if (!second.ok()) return failed(K::kVerification, second.status());
  MaintenanceResult entriesResult;
  std::jthread helper([&] {
    entriesResult = verifyEntries(**second, copied, written);
    verifyRowUnits(**second, copied, written, all.subspan(split), std::span(results).subspan(split),
                   {});
  });
  // Progress is told on the calling thread only (its report may drive a
  // window), as its own share goes.
  const std::uint64_t span = progress.total() - from;
  verifyRowUnits(**copy, copied, written, all.first(split), std::span(results).first(split),
                 [&](std::uint64_t done) {
                   progress.to(from + span * done / std::max<std::uint64_t>(1, own));
                 });
  helper.join();
  MaintenanceResult rowsResult = rowsVerdict(copied, written, units, results);
  // The first table that differs, its rows before its indexes.
  if (!rowsResult.ok() && (entriesResult.ok() || rowsResult.table <= entriesResult.table))
    return rowsResult;
  if (!entriesResult.ok()) return entriesResult;
  MaintenanceResult ok;
  ok.destinationPages = (*copy)->pages().pageCount();
  return ok;
}


// The rows of one table, copied: values digested with their new places, and
// (entries read ahead) each row's keys given with it.
class TableCopier {
 public:
  TableCopier(const Database& db, DatabaseWriter& writer, const IdMap& ids, PassProgress& pass,
              const std::atomic<bool>* abandon)
      : db_(db), writer_(writer), ids_(ids), pass_(pass), abandon_(abandon) {}

  MaintenanceResult copy(const Table& t, TablePlan& plan, Written& w);

 private:
  bool abandoned() const { return abandon_ && *abandon_; }
  MaintenanceResult copyRows(const Table& t, TablePlan& plan, Written& w,
                             std::vector<std::vector<Entry>>& entries);
  MaintenanceResult dropEntriesWithoutRow(const Table& t, TablePlan& plan);
  MaintenanceResult copyIndexes(const Table& t, Written& w);
  MaintenanceResult copyIndex(const Table& t, std::size_t index, Digest& digest,
                              const PageReader& pages, EntryBatch& batch, bool second);

  const Database& db_;
  DatabaseWriter& writer_;
  const IdMap& ids_;
  PassProgress& pass_;
  const std::atomic<bool>* abandon_;
  NewPlaces places_;  // where each row of the table went
  EntryBatch batch_;
  // The second thread's reader and batch for the indexes, kept from table to
  // table, and the pages that reader has read.
  std::unique_ptr<PageReader> secondPages_;
  EntryBatch secondBatch_;
  std::atomic<std::uint64_t> secondRead_{0};
};

MaintenanceResult abandonedCopy() {
  return failed(K::kDamaged, Error(ErrorCode::kCorrupt, "origen dañado"));
}

MaintenanceResult TableCopier::copy(const Table& t, TablePlan& plan, Written& w) {
  const std::size_t indexes = t.definition.physicalIndexes().size();
  const bool ahead = !plan.keys.empty();
  w.entries.resize(indexes);
  w.sortedEntries = ahead;
  std::vector<std::vector<Entry>> entries(ahead ? indexes : 0);
  places_.clear();
  if (MaintenanceResult r = copyRows(t, plan, w, entries); !r.ok()) return r;
  if (ahead) {
    if (MaintenanceResult r = dropEntriesWithoutRow(t, plan); !r.ok()) return r;
    if (plan.finished) {
      if (Status s = plan.finished(); !s.ok()) return sourceFailure(s, t.oldId);
    }
    for (std::size_t i = 0; i < indexes; ++i) digestSorted(entries[i], w.entries[i]);
    return {};
  }
  if (indexes == 0) return {};
  if (!places_.ascending())
    return failed(K::kDamaged, Error(ErrorCode::kCorrupt, "filas fuera de orden"), t.oldId);
  return copyIndexes(t, w);
}

// The indexes of a table, two at a time: this thread copies the even ones,
// a second thread (through a reader of its own) the odd ones. The failure
// is that of the first index that fails, as if they went in turn.
MaintenanceResult TableCopier::copyIndexes(const Table& t, Written& w) {
  const std::size_t indexes = t.definition.physicalIndexes().size();
  std::vector<MaintenanceResult> results(indexes);
  std::atomic<bool> failing{false};
  auto share = [&](std::size_t first, const PageReader& pages, EntryBatch& batch) {
    for (std::size_t i = first; i < indexes; i += 2) {
      if (abandoned()) results[i] = abandonedCopy();
      if (!results[i].ok() || failing) return;
      results[i] = copyIndex(t, i, w.entries[i], pages, batch, first == 1);
      if (!results[i].ok()) {
        failing = true;
        return;
      }
    }
  };
  if (indexes > 1) {
    if (!secondPages_) secondPages_ = db_.pages().another();
    std::jthread second([&] { share(1, *secondPages_, secondBatch_); });
    share(0, db_.pages(), batch_);
  } else {
    share(0, db_.pages(), batch_);
  }
  for (MaintenanceResult& r : results)
    if (!r.ok()) return std::move(r);
  return {};
}

MaintenanceResult TableCopier::copyRows(const Table& t, TablePlan& plan, Written& w,
                                        std::vector<std::vector<Entry>>& entries) {
  const PageReader& pages = db_.pages();
  const TableDefinition& def = t.definition;
  const auto& physical = def.physicalIndexes();
  const std::size_t keyed = entries.size();
  std::optional<TableScan> scan;
  if (plan.pages) {
    scan.emplace(TableScan::ofPages(pages, def, std::move(*plan.pages)));
  } else {
    auto opened = TableScan::open(pages, def);
    if (!opened.ok()) return sourceFailure(opened.status(), t.oldId);
    scan.emplace(std::move(*opened));
  }
  RowDecoder decoder(def, pages, db_.codePage());
  RowValues row;
  std::vector<Bin> newKeys(keyed);
  // One per index, none set when entries come after the rows: the writer
  // then builds no key of its own.
  std::vector<std::optional<Bytes>> rowKeys(physical.size());
  for (;;) {
    auto next = scan->next();
    if (!next.ok()) return sourceFailure(next.status(), t.oldId);
    if (!*next) break;
    if ((w.rows.count() & 0x3FF) == 0 && abandoned()) return abandonedCopy();
    Status s = readRow(t, decoder, pages, **next, &ids_, row);
    if (!s.ok()) return sourceFailure(s, t.oldId);
    const std::uint32_t pointer = makeRowPointer((*next)->page, (*next)->row);
    for (std::size_t i = 0; i < keyed; ++i) {
      rowKeys[i].reset();
      const ObjectRef index = ObjectRef::indexOf(t.oldId, static_cast<int>(i));
      if (auto found = plan.keys[i].find(pointer)) {
        if (plan.presentKey) plan.presentKey(i, pointer, row, *found);
        if (t.anyRemapped) {
          auto key = remapKey(db_.header().version, t, physical[i], Bin(found->begin(), found->end()), row);
          if (!key.ok()) return sourceFailure(inObject(key.status(), index), t.oldId);
          newKeys[i] = std::move(*key);
        } else {
          newKeys[i].assign(found->begin(), found->end());
        }
      } else {
        if (!plan.missingKey) continue;
        auto built = plan.missingKey(i, pointer, row, newKeys[i]);
        if (!built.ok()) return sourceFailure(inObject(built.status(), index), t.oldId);
        if (!*built) continue;
      }
      rowKeys[i] = Bytes(newKeys[i]);
    }
    auto placed = writer_.addRow(t.newPage, row.values, rowKeys);
    if (!placed.ok()) return writeFailure(placed.status(), t.oldId);
    w.rows.row(*placed);
    for (const ColumnValue& v : row.values) w.rows.value(v.present, v.bytes);
    for (std::size_t i = 0; i < keyed; ++i)
      if (rowKeys[i]) entries[i].emplace_back(std::move(newKeys[i]), *placed);
    places_.push(pointer, *placed);
    pass_.tick();
  }
  w.rows.finish();
  pass_.tell();
  return {};
}

// Entries read ahead whose row the copy does not hold: what the plan says.
MaintenanceResult TableCopier::dropEntriesWithoutRow(const Table& t, TablePlan& plan) {
  if (!places_.ascending())
    return failed(K::kDamaged, Error(ErrorCode::kCorrupt, "filas fuera de orden"), t.oldId);
  for (std::size_t i = 0; i < plan.keys.size(); ++i) {
    Status refused;
    plan.keys[i].forEach([&](std::uint32_t pointer, Bytes) {
      if (!refused.ok() || places_.find(pointer) != 0) return;
      refused = plan.entryWithoutRow
                    ? plan.entryWithoutRow(i, pointer)
                    : Status(fault(FaultKind::kIndexEntryNoRow, rowPointerPage(pointer),
                                   rowPointerRow(pointer)));
    });
    if (!refused.ok())
      return sourceFailure(inObject(refused, ObjectRef::indexOf(t.oldId, static_cast<int>(i))),
                           t.oldId);
  }
  return {};
}

// One index of the source walked in key order, each entry joined to the new
// place of its row.
// On the `second` thread, the pages its reader has read go to secondRead_;
// the calling thread tells the progress (its report may drive a window),
// these pages included.
MaintenanceResult TableCopier::copyIndex(const Table& t, std::size_t i, Digest& digest,
                                         const PageReader& pages, EntryBatch& batch, bool second) {
  auto sink = writer_.indexSink(t.newPage, i);
  if (!sink.ok()) return writeFailure(sink.status(), t.oldId);
  auto visit = [&](const Bin& key, std::uint32_t place) -> Status {
    if (place == 0) return Error(ErrorCode::kCorrupt, "entrada de índice sin fila");
    digest.entry(Bytes(key), place);
    return sink->add(key, place);
  };
  Status failure;
  batch.clear();
  Status s = IndexTree::walk(
      pages, t.definition.physicalIndexes()[i], t.definition.firstPage(),
      [&](const IndexEntry& e) {
        if (failure.ok() && batch.add(e)) {
          failure = batch.step(places_, visit);
          if (second) {
            secondRead_.store(pages.pagesRead(), std::memory_order_relaxed);
          } else {
            pass_.second(secondRead_.load(std::memory_order_relaxed));
            pass_.tick();
          }
        }
      },
      nullptr, nullptr);
  if (!s.ok()) return sourceFailure(s, t.oldId);
  if (failure.ok()) failure = batch.finish(places_, visit);
  if (!failure.ok()) {
    if (failure.code() == ErrorCode::kCorrupt) return sourceFailure(failure, t.oldId);
    return writeFailure(failure, t.oldId);
  }
  return {};
}

// Declares every table in the writer (so that table Ids are known before
// any row holding one is written) and their relations.
MaintenanceResult declareTables(std::vector<Table>& tables, DatabaseWriter& writer, IdMap& ids) {
  std::map<PageNumber, PageNumber> newPages;
  for (Table& t : tables) {
    auto declared = writer.declareTable(schemaOf(t.definition, t.name));
    if (!declared.ok()) return failed(K::kNotSupported, declared.status(), t.oldId);
    t.newPage = *declared;
    newPages[t.definition.firstPage()] = *declared;
    ids[t.oldId] = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(t.oldId) & ~catalog::kObjectIdPageMask) | *declared);
  }
  for (Table& t : tables) {
    const auto& logical = t.definition.logicalIndexes();
    for (std::size_t i = 0; i < logical.size(); ++i) {
      auto it = newPages.find(logical[i].relatedTable);
      Status s = writer.setRelatedTable(t.newPage, i, it == newPages.end() ? kNoPage : it->second);
      if (!s.ok()) return failed(K::kNotSupported, s, t.oldId);
    }
  }
  return {};
}

}  // namespace

MaintenanceResult failed(MaintenanceFailure failure, Status status, std::int32_t table) {
  MaintenanceResult r;
  r.failure = failure;
  r.table = table;
  r.status = std::move(status);
  return r;
}

MaintenanceResult sourceFailure(Status s, std::int32_t table) {
  if (s.code() == ErrorCode::kCorrupt) {
    if (table != 0) s = inObject(std::move(s), ObjectRef::tableId(table));
    return failed(K::kDamaged, std::move(s), table);
  }
  if (s.code() == ErrorCode::kNotSupported) return failed(K::kNotSupported, std::move(s), table);
  return failed(K::kIo, std::move(s), table);
}

Result<std::vector<Table>> tablesOf(const Database& db) {
  std::vector<Table> tables;
  for (const CatalogEntry* e : db.tables(true)) {
    auto def = db.readTable(*e);
    if (!def.ok()) return inObject(def.error(), ObjectRef::tableId(e->id));
    tables.push_back(tableToCopy(*e, std::move(*def)));
  }
  sortByDefinitionPage(tables);
  if (tables.empty() || tables.front().definition.firstPage() != catalog::kObjectsTablePage)
    return faultError(Fault{FaultKind::kWrongPageType, catalog::kObjectsTablePage,
                            ObjectRef::of(ObjectKind::kCatalog), page_type::kTableDef, 0, {}});
  return tables;
}

MaintenanceResult writeVerifiedCopy(const CopyRun& run) {
  const Database& db = *run.source;
  std::vector<Table>& tables = *run.tables;
  auto page0 = db.pages().read(0);
  if (!page0.ok()) return sourceFailure(page0.status());
  auto builder = DatabaseHeaderBuilder::preserving(**page0);
  if (!builder.ok()) return sourceFailure(builder.status());
  const std::uint64_t pageCount = db.pages().pageCount();
  std::vector<Written> written(tables.size());
  {
    DatabaseWriter writer(*run.file, std::move(*builder));
    if (run.indexMemory != 0)
      writer.setIndexMemoryLimit(run.indexMemory, {}, run.files ? *run.files : FileSystem::posix());
    IdMap ids;
    if (MaintenanceResult r = declareTables(tables, writer, ids); !r.ok()) return r;
    PassProgress pass(*run.progress, db.pages(), run.from, pageCount);
    TableCopier copier(db, writer, ids, pass, run.abandon);
    for (std::size_t n = 0; n < tables.size(); ++n) {
      if (run.abandon && *run.abandon) return abandonedCopy();
      auto plan = run.planner->plan(tables[n]);
      if (!plan.ok()) return sourceFailure(plan.status(), tables[n].oldId);
      if (MaintenanceResult r = copier.copy(tables[n], *plan, written[n]); !r.ok()) return r;
    }
    Status finished = writer.finish();
    if (!finished.ok()) return writeFailure(finished);
  }
  // The disk writes the copy while it is verified.
  run.file->startSync();
  run.progress->to(run.from + pageCount);
  // Read back through the file itself, which outlives the verification.
  const std::shared_ptr<const ReadableFile> copyFile(std::shared_ptr<void>(), run.file);
  MaintenanceResult verified =
      verify(db.header(), copyFile, tables, written, *run.progress, run.from + pageCount);
  verified.sourcePages = pageCount;
  return verified;
}

Error sourceChanged() {
  return Error(ErrorCode::kCorrupt, "el origen ha cambiado mientras se copiaba");
}

MaintenanceResult openReplacement(FileSystem& files, const std::filesystem::path& target,
                                  const FileOwnership& ownership,
                                  std::unique_ptr<AtomicFile>& atomic) {
  auto opened = AtomicFile::open(files, target, AtomicMode::kReplace);
  if (!opened.ok()) return failed(K::kIo, opened.status());
  atomic = std::move(*opened);
  if (Status s = takeOwnership(atomic->file(), ownership); !s.ok())
    return failed(replaceDetailOf(s) ? K::kNotReplaceable : K::kIo, std::move(s));
  return {};
}

MaintenanceResult publish(AtomicFile& file, const SourceWatch& watch) {
  bool changed = false;
  bool opened = false;
  Status s = file.commit([&]() -> Status {
    auto same = watch.unchanged();
    if (!same.ok()) return same.error();
    changed = !*same;
    if (changed) return sourceChanged();
    // Opened without a write (yet): its holder would keep the old file.
    if (Status alone = watch.exclusive(); !alone.ok()) {
      opened = true;
      return alone;
    }
    return Status::OK();
  });
  if (s.ok()) return {};
  if (changed) return failed(K::kSourceChanged, std::move(s));
  if (opened) return failed(K::kInUse, std::move(s));
  return failed(s.systemError() == EEXIST ? K::kDestinationExists : K::kIo, std::move(s));
}

MaintenanceResult unlessChanged(MaintenanceResult result, const SourceWatch& watch) {
  if (result.ok() || result.failure == K::kSourceChanged) return result;
  auto same = watch.unchanged();
  if (!same.ok() || *same) return result;
  MaintenanceResult changed = failed(K::kSourceChanged, sourceChanged());
  changed.tableNames = std::move(result.tableNames);
  return changed;
}

Result<KeysByRow> entriesByRow(const PageReader& pages, const Table& t, std::size_t i,
                               const std::function<void(const IndexEntry&)>& visit) {
  KeysByRow keys;
  const ObjectRef index = ObjectRef::indexOf(t.oldId, static_cast<int>(i));
  Status s = IndexTree::walk(
      pages, t.definition.physicalIndexes()[i], t.definition.firstPage(),
      [&](const IndexEntry& e) {
        keys.add(makeRowPointer(e.page, e.row), e.key);
        if (visit) visit(e);
      },
      nullptr, nullptr);
  if (!s.ok()) return inObject(std::move(s).error(), index);
  if (const auto twice = keys.seal())
    return faultError(Fault{FaultKind::kIndexDuplicateEntry, rowPointerPage(*twice), index,
                            rowPointerRow(*twice), 0, {}});
  return keys;
}

}  // namespace kov::jet::copy
