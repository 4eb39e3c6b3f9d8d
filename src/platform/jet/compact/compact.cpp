#include "platform/jet/compact/compact.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/jet/check/check.h"
#include "platform/jet/compact/table_copy.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/long_value.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/index_key_builder.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using Bin = std::vector<std::uint8_t>;
using namespace copy;

CompactResult failed(CompactFailure failure, Status status, PageNumber table = kNoPage) {
  CompactResult r;
  r.failure = failure;
  r.table = table;
  r.status = std::move(status);
  return r;
}

// Index entries the writer holds before it sorts them out to its scratch
// file: with the row pointers of the largest table, the check before and
// the buffers, a compaction stays well below 64 MiB whatever the size.
constexpr std::size_t kCompactIndexMemory = 12u << 20;

CompactFailure readFailure(const Status& s) {
  return s.code() == Status::Code::kCorrupt ? CompactFailure::kDamaged : CompactFailure::kIo;
}

// A failure of the writer: the file layer's (it carries errno) or the
// writer's refusal of something it cannot store.
CompactFailure writeFailure(const Status& s) {
  return s.systemError() != 0 ? CompactFailure::kIo : CompactFailure::kNotSupported;
}


using Entry = std::pair<Bin, std::uint64_t>;  // key, row ordinal

// The row pointers of a table's rows in scan order (ascending, since a scan
// goes by page then row), so that an index entry's pointer finds its row's
// ordinal: 4 bytes a row plus 4 a page of the table's span instead of a hash
// map.
class RowPointers {
 public:
  void clear() {
    pointers_.clear();
    firstOfPage_.clear();
    ascending_ = true;
  }
  // Room for `rows` pointers (a checked source has no more live rows than its
  // definition counts, so this is the table's size, not a claim).
  void reserve(std::size_t rows) { pointers_.reserve(rows); }
  void release() {
    clear();
    pointers_.shrink_to_fit();
    firstOfPage_.shrink_to_fit();
  }
  void push(std::uint32_t pointer) {
    if (!pointers_.empty() && pointer <= pointers_.back()) ascending_ = false;
    pointers_.push_back(pointer);
  }
  bool ascending() const { return ascending_; }
  // Indexes the pointers by page. Requires: ascending(), all pushed.
  void seal() {
    firstOfPage_.clear();
    if (pointers_.empty()) return;
    firstPage_ = rowPointerPage(pointers_.front());
    const PageNumber last = rowPointerPage(pointers_.back());
    firstOfPage_.assign(std::size_t{last - firstPage_} + 2, 0);
    std::size_t k = 0;
    for (std::size_t p = 0; p + 1 < firstOfPage_.size(); ++p) {
      firstOfPage_[p] = static_cast<std::uint32_t>(k);
      while (k < pointers_.size() && rowPointerPage(pointers_[k]) == firstPage_ + p) ++k;
    }
    firstOfPage_.back() = static_cast<std::uint32_t>(pointers_.size());
  }
  // The ordinal of `pointer`, or nullopt. Requires: seal().
  std::optional<std::uint64_t> find(std::uint32_t pointer) const {
    const PageNumber page = rowPointerPage(pointer);
    if (firstOfPage_.empty() || page < firstPage_ || page - firstPage_ + 1 >= firstOfPage_.size())
      return std::nullopt;
    const auto begin = pointers_.begin() + firstOfPage_[page - firstPage_];
    const auto end = pointers_.begin() + firstOfPage_[page - firstPage_ + 1];
    auto it = std::lower_bound(begin, end, pointer);
    if (it == end || *it != pointer) return std::nullopt;
    return static_cast<std::uint64_t>(it - pointers_.begin());
  }

 private:
  std::vector<std::uint32_t> pointers_;
  std::vector<std::uint32_t> firstOfPage_;  // per page from firstPage_, one past the last
  PageNumber firstPage_ = 0;
  bool ascending_ = true;
};

// Every entry of `index` as (key, ordinal of its row), sorted; the key passes
// through `rewrite` when given. kCorrupt when an entry names no live row.
Status indexEntries(const PageReader& pages, const PhysicalIndex& index, PageNumber owner,
                    const RowPointers& rows,
                    const std::function<Result<Bin>(const IndexEntry&)>& rewrite,
                    std::vector<Entry>& out) {
  out.clear();
  Status failure;
  KOV_RETURN_IF_ERROR(IndexTree::walk(
      pages, index, owner,
      [&](const IndexEntry& e) {
        if (!failure) return;
        auto ordinal = rows.find(makeRowPointer(e.page, e.row));
        if (!ordinal) {
          failure = Error(ErrorCode::kCorrupt, "entrada de índice sin fila");
          return;
        }
        if (rewrite) {
          auto key = rewrite(e);
          if (!key) {
            failure = key.status();
            return;
          }
          out.emplace_back(std::move(*key), *ordinal);
        } else {
          out.emplace_back(e.key, *ordinal);
        }
      },
      nullptr, nullptr));
  KOV_RETURN_IF_ERROR(failure);
  std::sort(out.begin(), out.end());
  return Status::ok();
}

// Compares index `k` of the source with the copy's entry by entry, in order:
// a clean source holds its entries ordered by key then row pointer, the copy
// by key then new pointer, and pointers keep their order through the copy,
// so both sequences match one to one. Memory: one leaf of each.
// kDamaged-side failures come back in `sourceFailure`.
Status sameEntriesInOrder(const PageReader& from, const PhysicalIndex& a, PageNumber ownerA,
                          const RowPointers& rowsA, const PageReader& to,
                          const PhysicalIndex& b, const RowPointers& rowsB,
                          Status& sourceFailure) {
  auto cursor = IndexCursor::open(to, b);
  if (!cursor) return cursor.status();
  Status differs;
  Status walked = IndexTree::walk(
      from, a, ownerA,
      [&](const IndexEntry& e) {
        if (!differs || !sourceFailure) return;
        auto ordinal = rowsA.find(makeRowPointer(e.page, e.row));
        if (!ordinal) {
          sourceFailure = Error(ErrorCode::kCorrupt, "entrada de índice sin fila");
          return;
        }
        auto c = cursor->next();
        if (!c) {
          differs = c.status();
          return;
        }
        const IndexEntry* copied = *c;
        if (!copied || copied->key != e.key) {
          differs = Error(ErrorCode::kCorrupt, "las entradas de un índice de la copia difieren");
          return;
        }
        auto copiedOrdinal = rowsB.find(makeRowPointer(copied->page, copied->row));
        if (!copiedOrdinal || *copiedOrdinal != *ordinal)
          differs = Error(ErrorCode::kCorrupt, "las entradas de un índice de la copia difieren");
      },
      nullptr, nullptr);
  if (!walked) {
    sourceFailure = walked;
    return Status::ok();
  }
  if (!sourceFailure) return Status::ok();
  KOV_RETURN_IF_ERROR(differs);
  auto c = cursor->next();
  if (!c) return c.status();
  if (*c) return Error(ErrorCode::kCorrupt, "las entradas de un índice de la copia difieren");
  return Status::ok();
}

// Compares the written file with the source, table by table.
CompactResult verify(const Database& source, const fs::path& copyPath,
                     std::vector<Table>& tables, const IdMap& ids, Progress& progress) {
  auto copy = Database::open(copyPath);
  if (!copy)
    return failed(CompactFailure::kVerification, copy.status());
  if (!sameHeader(source.header(), (*copy)->header()))
    return failed(CompactFailure::kVerification,
                  Error(ErrorCode::kCorrupt, "la cabecera de la copia difiere"));
  std::vector<const CatalogEntry*> copied = (*copy)->tables(true);
  std::sort(copied.begin(), copied.end(),
            [](const CatalogEntry* a, const CatalogEntry* b) { return a->tablePage() < b->tablePage(); });
  if (copied.size() != tables.size())
    return failed(CompactFailure::kVerification,
                  Error(ErrorCode::kCorrupt, "la copia no tiene las mismas tablas"));
  std::map<PageNumber, PageNumber> pages;
  for (const Table& t : tables) pages[t.definition.firstPage()] = t.newPage;

  const PageReader& from = source.pages();
  const PageReader& to = (*copy)->pages();
  const JetVersion version = source.header().version;
  RowValues a, b;
  RowPointers rowsA, rowsB;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Table& t = tables[i];
    const PageNumber id = t.definition.firstPage();
    auto differs = [&](const char* what) {
      return failed(CompactFailure::kVerification,
                    Error(ErrorCode::kCorrupt, what), id);
    };
    if (copied[i]->name != t.name || copied[i]->tablePage() != t.newPage)
      return differs("la tabla no está en la copia");
    auto def = (*copy)->readTable(*copied[i]);
    if (!def) return failed(CompactFailure::kVerification, def.status(), id);
    if (!sameDefinition(t.definition, *def, pages)) return differs("la definición de la tabla difiere");
    Table c{t.name, std::move(*def), 0, t.newPage, t.remapped, t.anyRemapped};

    auto scanA = TableScan::open(from, t.definition);
    if (!scanA) return failed(CompactFailure::kDamaged, scanA.status(), id);
    auto scanB = TableScan::open(to, c.definition);
    if (!scanB) return failed(CompactFailure::kVerification, scanB.status(), id);
    RowDecoder decA(t.definition, from, source.codePage());
    RowDecoder decB(c.definition, to, (*copy)->codePage());
    rowsA.clear();
    rowsB.clear();
    rowsA.reserve(t.definition.rowCount());
    rowsB.reserve(t.definition.rowCount());
    std::unordered_map<std::uint32_t, RowValues> remappedRows;  // only for tables with Ids
    for (;;) {
      auto ra = scanA->next();
      if (!ra) return failed(CompactFailure::kDamaged, ra.status(), id);
      auto rb = scanB->next();
      if (!rb) return failed(CompactFailure::kVerification, rb.status(), id);
      if (!*ra || !*rb) {
        if (*ra || *rb) return differs("la copia no tiene las mismas filas");
        break;
      }
      Status s = readRow(t, decA, from, **ra, &ids, a);
      if (!s) return failed(CompactFailure::kDamaged, s, id);
      s = readRow(c, decB, to, **rb, nullptr, b);
      if (!s) return failed(CompactFailure::kVerification, s, id);
      for (std::size_t k = 0; k < a.values.size(); ++k) {
        if (a.values[k].present != b.values[k].present ||
            !std::equal(a.values[k].bytes.begin(), a.values[k].bytes.end(),
                        b.values[k].bytes.begin(), b.values[k].bytes.end()))
          return differs("una fila de la copia difiere");
      }
      const std::uint32_t pa = makeRowPointer((*ra)->page, (*ra)->row);
      rowsA.push(pa);
      rowsB.push(makeRowPointer((*rb)->page, (*rb)->row));
      if (t.anyRemapped) {
        remappedRows[pa] = deepCopy(a);
      }
    }
    // A scan goes by page then row, so pointers come ascending; anything
    // else is a scan this code does not know.
    if (!rowsA.ascending()) return failed(CompactFailure::kDamaged,
                                          Error(ErrorCode::kCorrupt, "filas fuera de orden"), id);
    if (!rowsB.ascending()) return differs("las filas de la copia no están en orden");
    rowsA.seal();
    rowsB.seal();
    progress.advance(scanA->ownedPages().pages().size());

    std::vector<Entry> ea, eb;
    for (std::size_t k = 0; k < t.definition.physicalIndexes().size(); ++k) {
      const PhysicalIndex& index = t.definition.physicalIndexes()[k];
      if (!t.anyRemapped) {
        Status sourceFailure;
        Status s = sameEntriesInOrder(from, index, id, rowsA, to,
                                      c.definition.physicalIndexes()[k], rowsB, sourceFailure);
        if (!sourceFailure) return failed(CompactFailure::kDamaged, sourceFailure, id);
        if (!s) return failed(CompactFailure::kVerification, s, id);
        continue;
      }
      // Keys with object Ids are encoded again, which may change their order.
      std::function<Result<Bin>(const IndexEntry&)> rewrite =
          [&](const IndexEntry& e) -> Result<Bin> {
        auto it = remappedRows.find(makeRowPointer(e.page, e.row));
        if (it == remappedRows.end())
          return Error(ErrorCode::kCorrupt, "entrada de índice sin fila");
        return remapKey(version, t, index, e.key, it->second);
      };
      Status s = indexEntries(from, index, t.definition.firstPage(), rowsA, rewrite, ea);
      if (!s) return failed(CompactFailure::kDamaged, s, id);
      s = indexEntries(to, c.definition.physicalIndexes()[k], c.definition.firstPage(), rowsB, {}, eb);
      if (!s) return failed(CompactFailure::kVerification, s, id);
      if (ea != eb) return differs("las entradas de un índice de la copia difieren");
    }
  }
  CompactResult ok;
  ok.destinationPages = to.pageCount();
  return ok;
}

}  // namespace

CompactResult compactDatabase(const fs::path& source, const fs::path& destination,
                              const CompactOptions& options) {
  FileSystem& files = options.files ? *options.files : FileSystem::posix();
  std::error_code ec;
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found)
    return failed(CompactFailure::kDestinationExists, fileFailure(EEXIST));

  // Held until the end: while it lives no other program can open the source.
  auto guard = ExclusiveAccess::acquire(source);
  if (!guard)
    return failed(guard.status().code() == Status::Code::kInUse ? CompactFailure::kInUse
                                                                 : readFailure(guard.status()),
                  guard.status());
  auto db = Database::openDescriptor(guard->descriptor());
  if (!db) return failed(readFailure(db.status()), db.status());
  const DatabaseHeader& header = (*db)->header();
  if (!header.password.empty() && header.password != options.password)
    return failed(CompactFailure::kWrongPassword,
                  Error(ErrorCode::kInvalidArgument, "No es una contraseña válida."));
  const PageReader& pages = (*db)->pages();

  // A source the check finds fault with is not copied: what the copy would
  // hold of it is a guess.
  auto report = checkDatabaseDescriptor(guard->descriptor());
  if (!report) return failed(readFailure(report.status()), report.status());
  if (!report->clean()) {
    return failed(CompactFailure::kDamaged, faultError(report->findings.front()));
  }

  Progress progress(options.progress, 2 * std::uint64_t{pages.pageCount()});
  auto page0 = pages.read(0);
  if (!page0) return failed(readFailure(page0.status()), page0.status());
  auto builder = DatabaseHeaderBuilder::preserving(**page0);
  if (!builder) return failed(CompactFailure::kDamaged, builder.status());

  std::vector<Table> tables;
  for (const CatalogEntry* e : (*db)->tables(true)) {
    auto def = (*db)->readTable(*e);
    if (!def) return failed(readFailure(def.status()), def.status(), e->tablePage());
    tables.push_back(tableToCopy(*e, std::move(*def)));
  }
  sortByDefinitionPage(tables);
  if (tables.empty() || tables.front().definition.firstPage() != 2)
    return failed(CompactFailure::kDamaged,
                  Error(ErrorCode::kCorrupt, "el catálogo no está en la página 2"));

  auto atomic = AtomicFile::open(files, destination, AtomicMode::kCreate);
  if (!atomic) {
    const bool exists = fs::symlink_status(destination, ec).type() != fs::file_type::not_found;
    return failed(exists ? CompactFailure::kDestinationExists : CompactFailure::kIo,
                  atomic.status());
  }
  DatabaseWriter writer((*atomic)->file(), std::move(*builder));
  writer.setIndexMemoryLimit(kCompactIndexMemory);

  IdMap ids;
  std::map<PageNumber, PageNumber> newPages;
  for (Table& t : tables) {
    const PageNumber id = t.definition.firstPage();
    auto declared = writer.declareTable(schemaOf(t.definition, t.name));
    if (!declared) return failed(CompactFailure::kNotSupported, declared.status(), id);
    t.newPage = *declared;
    newPages[id] = *declared;
    ids[t.oldId] = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(t.oldId) & ~catalog::kObjectIdPageMask) | *declared);
  }
  for (Table& t : tables) {
    const auto& logical = t.definition.logicalIndexes();
    for (std::size_t i = 0; i < logical.size(); ++i) {
      auto it = newPages.find(logical[i].relatedTable);
      Status s = writer.setRelatedTable(t.newPage, i, it == newPages.end() ? kNoPage : it->second);
      if (!s) return failed(CompactFailure::kNotSupported, s, t.definition.firstPage());
    }
  }

  const JetVersion version = header.version;
  RowValues row;
  RowPointers rows;                  // source pointers of a table's rows, in scan order
  std::vector<std::uint32_t> added;  // the copy's pointer of each
  for (Table& t : tables) {
    const TableDefinition& def = t.definition;
    const PageNumber id = def.firstPage();
    const std::size_t indexes = def.physicalIndexes().size();
    // Tables holding object Ids take their keys with the row, encoded again
    // from the new Ids (system tables: few rows). Others take their entries
    // from the source's index after their rows, joined through the pointers.
    std::vector<std::unordered_map<std::uint32_t, Bin>> keys(t.anyRemapped ? indexes : 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Status s = IndexTree::walk(
          pages, def.physicalIndexes()[i], id,
          [&](const IndexEntry& e) { keys[i][makeRowPointer(e.page, e.row)] = e.key; }, nullptr,
          nullptr);
      if (!s) return failed(readFailure(s), s, id);
    }
    auto scan = TableScan::open(pages, def);
    if (!scan) return failed(readFailure(scan.status()), scan.status(), id);
    RowDecoder decoder(def, pages, (*db)->codePage());
    std::vector<Bin> newKeys(indexes);
    std::vector<std::optional<Bytes>> rowKeys(indexes);
    rows.clear();
    added.clear();
    if (!t.anyRemapped) {
      rows.reserve(def.rowCount());
      added.reserve(def.rowCount());
    }
    for (;;) {
      auto next = scan->next();
      if (!next) return failed(readFailure(next.status()), next.status(), id);
      if (!*next) break;
      Status s = readRow(t, decoder, pages, **next, &ids, row);
      if (!s) return failed(readFailure(s), s, id);
      const std::uint32_t pointer = makeRowPointer((*next)->page, (*next)->row);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        rowKeys[i].reset();
        auto it = keys[i].find(pointer);
        if (it == keys[i].end()) continue;
        auto key = remapKey(version, t, def.physicalIndexes()[i], it->second, row);
        if (!key) return failed(key.status().code() == Status::Code::kNotSupported
                                    ? CompactFailure::kNotSupported
                                    : CompactFailure::kDamaged,
                                key.status(), id);
        newKeys[i] = std::move(*key);
        rowKeys[i] = Bytes(newKeys[i]);
      }
      auto placed = writer.addRow(t.newPage, row.values, rowKeys);
      if (!placed) return failed(writeFailure(placed.status()), placed.status(), id);
      if (!t.anyRemapped) {
        rows.push(pointer);
        added.push_back(*placed);
      }
    }
    progress.advance(scan->ownedPages().pages().size());
    if (t.anyRemapped || indexes == 0) continue;
    if (!rows.ascending())
      return failed(CompactFailure::kDamaged, Error(ErrorCode::kCorrupt, "filas fuera de orden"), id);
    rows.seal();
    for (std::size_t i = 0; i < indexes; ++i) {
      Status failure;
      Status s = IndexTree::walk(
          pages, def.physicalIndexes()[i], id,
          [&](const IndexEntry& e) {
            if (!failure) return;
            auto ordinal = rows.find(makeRowPointer(e.page, e.row));
            if (!ordinal) {
              failure = Error(ErrorCode::kCorrupt, "entrada de índice sin fila");
              return;
            }
            failure = writer.addIndexEntry(t.newPage, i, e.key, added[*ordinal]);
          },
          nullptr, nullptr);
      if (!s) return failed(readFailure(s), s, id);
      if (!failure)
        return failed(failure.code() == Status::Code::kCorrupt ? CompactFailure::kDamaged
                                                                : writeFailure(failure),
                      failure, id);
    }
  }
  rows.release();
  added = {};
  Status finished = writer.finish();
  if (!finished) return failed(writeFailure(finished), finished);
  progress.to(pages.pageCount());

  CompactResult verified = verify(**db, (*atomic)->temporaryPath(), tables, ids, progress);
  if (!verified.ok()) {
    (*atomic)->discard();
    return verified;
  }
  Status committed = (*atomic)->commit();
  if (!committed) {
    const bool exists = fs::symlink_status(destination, ec).type() != fs::file_type::not_found;
    return failed(exists ? CompactFailure::kDestinationExists : CompactFailure::kIo, committed);
  }
  progress.to(progress.total());
  verified.sourcePages = pages.pageCount();
  return verified;
}

std::string compactFailureText(const CompactResult& r) {
  switch (r.failure) {
    case CompactFailure::kNone:
      return {};
    case CompactFailure::kInUse:
      return "No se puede compactar la base de datos: " + describeStatus(r.status);
    case CompactFailure::kWrongPassword:
      return "No es una contraseña válida.";
    case CompactFailure::kDestinationExists:
      return "La base de datos de destino ya existe.";
    case CompactFailure::kDamaged:
      return "La base de datos de origen está dañada: " + describeStatus(r.status);
    case CompactFailure::kVerification:
      return "La copia compactada no coincide con el origen" +
             (r.table != kNoPage ? " (tabla " + std::to_string(r.table) + ")" : std::string()) +
             ": " + describeStatus(r.status) + ". No se ha creado el destino.";
    case CompactFailure::kNotSupported:
      return "No se puede compactar esta base de datos: " + describeStatus(r.status);
    case CompactFailure::kIo:
      return "No se puede compactar la base de datos: " + describeStatus(r.status);
  }
  return {};
}

}  // namespace kov::jet
