#include "platform/jet/check/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>

#include "platform/jet/grow.h"
#include "platform/jet/read/catalog.h"
#include "platform/jet/read/data_page.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/long_value.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_definition.h"
#include "platform/jet/read/usage_map.h"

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

class Checker {
 public:
  Checker(const PageReader& reader, const CheckOptions& options, CheckReport& report,
          unsigned codePage)
      : reader_(reader), options_(options), report_(report), codePage_(codePage) {}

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
      if (failure_.isOk()) failure_ = s;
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
    if (!map) {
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
  bool stopped() const { return report_.truncated || !failure_.isOk(); }

  void checkTable(const CatalogEntry& entry);

  const PageReader& reader_;
  const CheckOptions& options_;
  CheckReport& report_;
  CodePageDecoder codePage_;
  Status failure_;
  // Pages in use and their object; only pages the structures reach.
  PageOwners owners_;
  std::vector<PageNumber> tablePages_;  // tdef pages of all tables, for relationships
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
    if (!map)
      add(map.status(), globalObj);
    else
      freePages = std::move(*map);
  }

  // The catalog.
  auto objectsPage = reader_.readTyped(catalog::kObjectsTablePage, page_type::kTableDef);
  if (!objectsPage) {
    add(objectsPage.status(), catalogObj);
    return;
  }
  auto catalog = readCatalog(reader_, codePage_);
  if (!catalog) {
    add(catalog.status(), catalogObj);
    return;
  }
  report_.tableNames = catalogTableNames(*catalog);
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
    if (!buffer) {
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
  const ObjectRef tableObj = ObjectRef::tableId(entry.id);
  const PageNumber tdefPage = entry.tablePage();
  auto table = TableDefinition::read(reader_, tdefPage, codePage_);
  if (!table) {
    add(table.status(), tableObj);
    return;
  }
  for (PageNumber p : table->pages()) claim(p, tableObj, tdefPage);
  if (table->parsedLength() != table->declaredLength())
    add(K::kDefinitionLength, tdefPage, tableObj, table->declaredLength(), table->parsedLength());
  const auto& logical = table->logicalIndexes();
  for (std::size_t l = 0; l < logical.size(); ++l) {
    const auto& li = logical[l];
    if (li.physicalIndex >= table->physicalIndexes().size())
      add(K::kMissingPhysicalIndex, tdefPage, tableObj, l, li.physicalIndex);
    if (li.relatedTableType != 0 && li.relatedTable != kNoPage &&
        !std::binary_search(tablePages_.begin(), tablePages_.end(), li.relatedTable))
      add(K::kRelationNotATable, tdefPage, tableObj, l, li.relatedTable);
  }

  // Long-value maps: their pages belong to the table's long values.
  const ObjectRef lvObj = ObjectRef::longValuesOf(entry.id);
  for (const auto& lv : table->longValueMaps()) {
    UsageMap map;
    if (lv.ownedMap != 0 && readMap(lv.ownedMap, lvObj, map, tdefPage))
      for (PageNumber p : map.pages()) claim(p, lvObj, rowPointerPage(lv.ownedMap));
    if (lv.freeMap != 0) readMap(lv.freeMap, lvObj, map, tdefPage);
  }

  // Rows.
  UsageMap owned;
  if (!readMap(table->ownedPagesMap(), tableObj, owned, tdefPage)) return;
  UsageMap freeMap;
  readMap(table->freePagesMap(), tableObj, freeMap, tdefPage);

  const auto& physical = table->physicalIndexes();
  // Live rows, and for each the indexes that should hold it (bit i: index i;
  // a table has at most kMaxIndexBits indexes checked this way). Only an
  // index that ignores nulls leaves rows out; without one, every row whose
  // layout parses belongs in every index, and only those that do not parse
  // are kept aside.
  bool someIgnoreNulls = false;
  for (std::size_t i = 0; i < physical.size() && i < kMaxIndexBits; ++i)
    if (physical[i].flags & index_flag::kIgnoreNulls) someIgnoreNulls = true;
  std::vector<std::uint32_t> live;
  std::vector<std::uint32_t> expectedIn;  // empty when no index ignores nulls
  std::vector<std::uint32_t> unparsed;    // then: live rows in no index
  RowDecoder decoder(*table, reader_, codePage_);
  std::uint64_t liveRows = 0;

  for (PageNumber p : owned.pages()) {
    if (stopped()) return;
    auto buffer = reader_.read(p);
    if (!buffer) {
      add(buffer.status(), tableObj);
      continue;
    }
    const std::uint8_t type = (**buffer)[0];
    const std::uint32_t pageOwner = le32((*buffer)->data() + data_page::kOwnerOffset);
    if (type != page_type::kData || pageOwner != tdefPage) {
      add(K::kForeignPageInMap, p, tableObj, type, pageOwner);
      continue;
    }
    claim(p, tableObj, rowPointerPage(table->ownedPagesMap()));
    auto dp = DataPage::wrap(*buffer, p, reader_.version());
    if (!dp) {
      add(dp.status(), tableObj);
      continue;
    }
    bool rowsOk = true;
    for (unsigned r = 0; r < dp->rowCount(); ++r) {
      auto slot = dp->slot(r);
      if (!slot) {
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
        if (!moved) {
          add(moved.status(), tableObj);
          continue;
        }
        targetHolder = moved->holder;
        bytes = moved->bytes;
        dataPage = moved->page;
      }
      ++liveRows;
      const std::uint32_t id = makeRowPointer(p, r);
      growGently(live, live.size() + 1);
      live.push_back(id);
      if (someIgnoreNulls) {
        growGently(expectedIn, expectedIn.size() + 1);
        expectedIn.push_back(0);
      }
      auto layout = decoder.layout(bytes, dataPage);
      if (!layout) {
        add(layout.status(), tableObj);
        if (!someIgnoreNulls) unparsed.push_back(id);
        continue;
      }
      for (std::size_t i = 0; someIgnoreNulls && i < physical.size() && i < kMaxIndexBits; ++i) {
        bool allNull = true;
        for (const auto& ic : physical[i].columns) {
          auto it = std::find_if(table->columns().begin(), table->columns().end(),
                                 [&](const TableColumn& cd) { return cd.number == ic.column; });
          if (it == table->columns().end()) continue;
          if (it->type == column_type::kBoolean || layout->present(ic.column)) allNull = false;
        }
        if (!(allNull && (physical[i].flags & index_flag::kIgnoreNulls)))
          expectedIn.back() |= std::uint32_t{1} << i;
      }
      for (std::size_t c = 0; c < table->columns().size(); ++c) {
        const TableColumn& col = table->columns()[c];
        if (col.isLongValue() && layout->present(col.number) && !col.isFixed() &&
            col.varIndex < layout->varSlots.size()) {
          const auto [s, e] = layout->varSlots[col.varIndex];
          if (e > s) {
            struct Ctx {
              Checker* self;
              ObjectRef lvObj;
            } ctx{this, lvObj};
            auto lv = readLongValue(
                reader_, bytes.subspan(s, e - s), dataPage,
                [](void* raw, std::uint32_t ptr) {
                  auto* c2 = static_cast<Ctx*>(raw);
                  const PageNumber lp = rowPointerPage(ptr);
                  const ObjectRef* owner = c2->self->owners_.find(lp);
                  if (lp < c2->self->reader_.pageCount() && (!owner || !(*owner == c2->lvObj)))
                    c2->self->add(K::kPageNotInMap, lp, c2->lvObj);
                },
                &ctx);
            if (!lv) add(lv.status(), lvObj);
            continue;
          }
        }
        Status s = decoder.checkColumn(bytes, *layout, c, dataPage);
        if (!s) {
          add(s, tableObj);
          break;
        }
      }
    }
    if (rowsOk) {
      auto computed = dp->computedFreeSpace();
      if (computed && *computed != dp->freeSpace())
        add(K::kFreeSpaceMismatch, p, tableObj, dp->freeSpace(), *computed);
    }
  }
  if (table->rowCount() > liveRows)
    add(K::kRowCountAboveRows, tdefPage, tableObj, table->rowCount(), liveRows);
  if (!std::is_sorted(live.begin(), live.end())) {
    std::vector<std::size_t> order(live.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return live[a] < live[b]; });
    std::vector<std::uint32_t> l(live.size()), m(expectedIn.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      l[k] = live[order[k]];
      if (!m.empty()) m[k] = expectedIn[order[k]];
    }
    live = std::move(l);
    expectedIn = std::move(m);
  }
  std::sort(unparsed.begin(), unparsed.end());
  auto expected = [&](std::size_t b, std::uint32_t bit) {
    if (someIgnoreNulls) return (expectedIn[b] & bit) != 0;
    return !std::binary_search(unparsed.begin(), unparsed.end(), live[b]);
  };

  // Indexes.
  for (std::size_t i = 0; i < physical.size() && i < kMaxIndexBits; ++i) {
    if (stopped()) return;
    const ObjectRef indexObj = ObjectRef::indexOf(entry.id, static_cast<int>(i));
    UsageMap map;
    const bool haveMap = readMap(physical[i].usedPagesMap, indexObj, map, tdefPage);
    if (haveMap)
      for (PageNumber p : map.pages()) claim(p, indexObj, rowPointerPage(physical[i].usedPagesMap));
    std::vector<std::uint32_t> entries;
    entries.reserve(live.size());  // what a sound index holds
    IndexEntry previous;
    bool havePrevious = false;
    bool orderReported = false;
    std::vector<Fault> problems;
    Status s = IndexTree::walk(
        reader_, physical[i], tdefPage,
        [&](const IndexEntry& e) {
          if (havePrevious && compareIndexEntries(previous, e) >= 0 && !orderReported) {
            add(K::kIndexOrder, e.leaf, indexObj);
            orderReported = true;
          }
          previous = e;
          havePrevious = true;
          entries.push_back(makeRowPointer(e.page, e.row));
        },
        [&](PageNumber p) {
          if (haveMap && !map.contains(p)) add(K::kPageNotInMap, p, indexObj);
        },
        &problems);
    for (Fault& pr : problems) {
      pr.object = indexObj;
      add(pr);
    }
    if (!s) {
      add(s, indexObj);
      continue;
    }
    std::sort(entries.begin(), entries.end());
    // The rows index i should hold, in order: live rows with bit i set.
    const std::uint32_t bit = std::uint32_t{1} << i;
    auto skip = [&](std::size_t b) {
      while (b < live.size() && !expected(b, bit)) ++b;
      return b;
    };
    std::size_t a = 0, b = skip(0);
    const auto& want = live;
    while (a < entries.size() || b < want.size()) {
      if (b == want.size() || (a < entries.size() && entries[a] < want[b])) {
        const std::uint32_t id = entries[a];
        const PageNumber page = rowPointerPage(id);
        const unsigned row = rowPointerRow(id);
        if (a > 0 && entries[a - 1] == id)
          add(K::kIndexDuplicateEntry, page, indexObj, row);
        else if (std::binary_search(live.begin(), live.end(), id))
          add(K::kIndexEntryForNullRow, page, indexObj, row);
        else
          add(K::kIndexEntryNoRow, page, indexObj, row);
        ++a;
      } else if (a == entries.size() || want[b] < entries[a]) {
        add(K::kIndexMissingRow, rowPointerPage(want[b]), indexObj, rowPointerRow(want[b]));
        b = skip(b + 1);
      } else {
        ++a;
        b = skip(b + 1);
      }
    }
  }
}

}  // namespace

Result<CheckReport> checkDatabaseDescriptor(int fd, const CheckOptions& options) {
  // Not a regular file, or unreadable; a fault is a finding, found again below.
  auto probe = PageFile::fromDescriptor(fd, kJet3PageSize, false);
  if (!probe && !faultOf(probe.status())) return probe.error();
  return checkDatabaseFile(descriptorReader(fd, false), options);
}

Result<CheckReport> checkDatabaseFile(std::shared_ptr<const ReadableFile> file,
                                      const CheckOptions& options) {
  CheckReport report;
  auto header = readHeaderFile(file);
  if (!header) {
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
  if (!pages) return pages.error();
  PageReader reader(std::move(*pages), header->version, header->databaseKey);
  Checker checker(reader, options, report, header->codePage);
  checker.run();
  if (!checker.failure().isOk()) return checker.failure().error();
  return report;
}

Result<CheckReport> checkDatabase(const std::filesystem::path& path, const CheckOptions& options) {
  auto fd = openReadOnlyDescriptor(path);
  if (!fd) return fd.error();
  auto report = checkDatabaseDescriptor(*fd, options);
  ::close(*fd);
  return report;
}

}  // namespace kov::jet
