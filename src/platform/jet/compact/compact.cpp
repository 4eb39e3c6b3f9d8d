#include "platform/jet/compact/compact.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/jet/check/check.h"
#include "platform/jet/compact/digest.h"
#include "platform/jet/compact/table_copy.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/file_fingerprint.h"
#include "platform/jet/grow.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/database_writer.h"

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
// file. The check runs beside the copy and their largest moments can meet;
// with 6 MB here a compaction of a 1.9 GB database peaks near 58 MB, below
// the 64 MiB it must stay within.
constexpr std::size_t kCompactIndexMemory = 6u << 20;

CompactFailure readFailure(const Status& s) {
  return s.code() == Status::Code::kCorrupt ? CompactFailure::kDamaged : CompactFailure::kIo;
}

// A failure of the writer: the file layer's (it carries errno) or the
// writer's refusal of something it cannot store.
CompactFailure writeFailure(const Status& s) {
  return s.systemError() != 0 ? CompactFailure::kIo : CompactFailure::kNotSupported;
}


using Entry = std::pair<Bin, std::uint32_t>;  // key, place of the row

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
    if (k < firstSlot_.size()) __builtin_prefetch(&firstSlot_[k]);
  }
  // Then what it reads second.
  void prefetchSlot(std::uint32_t pointer) const {
    const std::size_t k = rowPointerPage(pointer) - std::size_t{firstPage_};
    if (k >= firstSlot_.size()) return;
    const std::size_t slot = std::size_t{firstSlot_[k]} + rowPointerRow(pointer);
    if (slot < places_.size()) __builtin_prefetch(&places_[slot]);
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

// Index entries of the source on their way to the copy, a batch at a time:
// the lookups of a batch's rows are started together, so that their reads
// from memory overlap instead of following one another.
class EntryBatch {
 public:
  static constexpr std::size_t kSize = 32;
  bool add(const IndexEntry& e) {
    if (size_ == keys_.size()) keys_.emplace_back();
    keys_[size_].assign(e.key.begin(), e.key.end());
    pointers_[size_] = makeRowPointer(e.page, e.row);
    return ++size_ == kSize;
  }
  // Calls visit(key, new place or 0) for each entry in order, then empties.
  template <typename Visit>
  Status drain(const NewPlaces& places, Visit&& visit) {
    for (std::size_t k = 0; k < size_; ++k) places.prefetchPage(pointers_[k]);
    for (std::size_t k = 0; k < size_; ++k) places.prefetchSlot(pointers_[k]);
    Status s;
    for (std::size_t k = 0; k < size_ && s; ++k) s = visit(keys_[k], places.find(pointers_[k]));
    size_ = 0;
    return s;
  }

 private:
  std::vector<Bin> keys_;
  std::array<std::uint32_t, kSize> pointers_{};
  std::size_t size_ = 0;
};

// What the copy read of a table and where it put it, which the written file
// must hold: the rows in scan order (values as written, and the place the
// writer gave each), and each index's entries as (key, place of the row) in
// the index's order. Places stand for rows: the rows' digest ties each place
// to its row's values, so entries need no lookup of their row.
struct Written {
  Digest rows;
  std::vector<Digest> entries;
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

CompactResult differs(const Table& t, const char* what) {
  return failed(CompactFailure::kVerification, Error(ErrorCode::kCorrupt, what),
                t.definition.firstPage());
}

// The rows of each table of the copy against the digests of the source's.
CompactResult verifyRows(const Database& copy, const std::vector<CopiedTable>& tables,
                         std::vector<Written>& written, PassProgress& progress) {
  const PageReader& to = copy.pages();
  RowValues row;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Table& c = tables[i].copy;
    const PageNumber id = tables[i].table->definition.firstPage();
    auto scan = TableScan::open(to, c.definition);
    if (!scan) return failed(CompactFailure::kVerification, scan.status(), id);
    RowDecoder decoder(c.definition, to, copy.codePage());
    Digest digest;
    for (;;) {
      auto next = scan->next();
      if (!next) return failed(CompactFailure::kVerification, next.status(), id);
      if (!*next) break;
      Status s = readRow(c, decoder, to, **next, nullptr, row);
      if (!s) return failed(CompactFailure::kVerification, s, id);
      for (const ColumnValue& v : row.values) digest.value(v.present, v.bytes);
      digest.endRow(makeRowPointer((*next)->page, (*next)->row));
      progress.tick();
    }
    if (digest.count() != written[i].rows.count())
      return differs(*tables[i].table, "la copia no tiene las mismas filas");
    if (digest.finish() != written[i].rows.finish())
      return differs(*tables[i].table, "una fila de la copia difiere");
    progress.tell();
  }
  return {};
}

// The entries of every index of the copy against the digests of the source's.
CompactResult verifyEntries(const Database& copy, const std::vector<CopiedTable>& tables,
                            std::vector<Written>& written) {
  std::vector<Entry> sorted;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Table& c = tables[i].copy;
    const PageNumber id = tables[i].table->definition.firstPage();
    const auto& indexes = c.definition.physicalIndexes();
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      Digest entries;
      std::vector<Fault> problems;
      Status walked = IndexTree::walk(
          copy.pages(), indexes[k], c.definition.firstPage(),
          [&](const IndexEntry& e) {
            const std::uint32_t place = makeRowPointer(e.page, e.row);
            if (c.anyRemapped)
              sorted.emplace_back(e.key, place);
            else
              entries.entry(Bytes(e.key), place);
          },
          nullptr, &problems);
      if (!walked) return failed(CompactFailure::kVerification, walked, id);
      if (!problems.empty())
        return failed(CompactFailure::kVerification, faultError(problems.front()), id);
      if (c.anyRemapped) digestSorted(sorted, entries);
      if (entries.count() != written[i].entries[k].count() ||
          entries.finish() != written[i].entries[k].finish())
        return differs(*tables[i].table, "las entradas de un índice de la copia difieren");
    }
  }
  return {};
}

// Compares the written file with what the copy read of the source: header,
// tables and definitions, then the rows (here) and the index entries (on a
// second thread, through a reader of its own). The source is not read again.
CompactResult verify(const DatabaseHeader& source, const fs::path& copyPath,
                     const std::vector<Table>& tables, std::vector<Written>& written,
                     Progress& progress) {
  auto copy = Database::open(copyPath);
  if (!copy) return failed(CompactFailure::kVerification, copy.status());
  if (!sameHeader(source, (*copy)->header()))
    return failed(CompactFailure::kVerification,
                  Error(ErrorCode::kCorrupt, "la cabecera de la copia difiere"));
  std::vector<const CatalogEntry*> entries = (*copy)->tables(true);
  std::sort(entries.begin(), entries.end(),
            [](const CatalogEntry* a, const CatalogEntry* b) { return a->tablePage() < b->tablePage(); });
  if (entries.size() != tables.size())
    return failed(CompactFailure::kVerification,
                  Error(ErrorCode::kCorrupt, "la copia no tiene las mismas tablas"));
  std::map<PageNumber, PageNumber> pages;
  for (const Table& t : tables) pages[t.definition.firstPage()] = t.newPage;
  std::vector<CopiedTable> copied;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Table& t = tables[i];
    if (entries[i]->name != t.name || entries[i]->tablePage() != t.newPage)
      return differs(t, "la tabla no está en la copia");
    auto def = (*copy)->readTable(*entries[i]);
    if (!def) return failed(CompactFailure::kVerification, def.status(), t.definition.firstPage());
    if (!sameDefinition(t.definition, *def, pages))
      return differs(t, "la definición de la tabla difiere");
    if (def->rowCount() != written[i].rows.count())
      return differs(t, "el recuento de filas de la copia difiere");
    copied.push_back({&t, Table{t.name, std::move(*def), 0, t.newPage, t.remapped, t.anyRemapped}});
  }

  auto second = Database::open(copyPath);
  if (!second) return failed(CompactFailure::kVerification, second.status());
  CompactResult entriesResult;
  std::jthread indexes([&] { entriesResult = verifyEntries(**second, copied, written); });
  const std::uint64_t half = progress.total() / 2;
  PassProgress pass(progress, (*copy)->pages(), half, progress.total() - half);
  CompactResult rowsResult = verifyRows(**copy, copied, written, pass);
  indexes.join();
  // The first table that differs, its rows before its indexes.
  if (!rowsResult.ok() && (entriesResult.ok() || rowsResult.table <= entriesResult.table))
    return rowsResult;
  if (!entriesResult.ok()) return entriesResult;
  CompactResult ok;
  ok.destinationPages = (*copy)->pages().pageCount();
  return ok;
}

// The source as it stood when the copy began: a program that writes it
// without taking locks (ours keep every Jet program out) changes it.
Result<FileFingerprint> fingerprintOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fileFailure(errno);
  return FileFingerprint::of(st);
}

// Copies every table of `db` into `writer`, keeping in `written` what it read
// of each. Stops early, with kDamaged, once `abandon` is set.
CompactResult copyTables(const Database& db, std::vector<Table>& tables, DatabaseWriter& writer,
                         std::vector<Written>& written, Progress& progress,
                         const std::atomic<bool>& abandon) {
  const PageReader& pages = db.pages();
  PassProgress pass(progress, pages, 0, progress.total() / 2);
  auto abandoned = [] {
    return failed(CompactFailure::kDamaged, Error(ErrorCode::kCorrupt, "origen dañado"));
  };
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

  const JetVersion version = db.header().version;
  RowValues row;
  NewPlaces places;  // where each row of a table went
  EntryBatch batch;
  written.clear();
  written.resize(tables.size());
  for (std::size_t n = 0; n < tables.size(); ++n) {
    if (abandon) return abandoned();
    Table& t = tables[n];
    Written& w = written[n];
    const TableDefinition& def = t.definition;
    const PageNumber id = def.firstPage();
    const std::size_t indexes = def.physicalIndexes().size();
    w.entries.resize(indexes);
    // Tables holding object Ids take their keys with the row, encoded again
    // from the new Ids (system tables: few rows). Others take their entries
    // from the source's index after their rows, joined through the pointers.
    std::vector<std::unordered_map<std::uint32_t, Bin>> keys(t.anyRemapped ? indexes : 0);
    std::vector<std::vector<Entry>> remapped(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Status s = IndexTree::walk(
          pages, def.physicalIndexes()[i], id,
          [&](const IndexEntry& e) { keys[i][makeRowPointer(e.page, e.row)] = e.key; }, nullptr,
          nullptr);
      if (!s) return failed(readFailure(s), s, id);
    }
    auto scan = TableScan::open(pages, def);
    if (!scan) return failed(readFailure(scan.status()), scan.status(), id);
    RowDecoder decoder(def, pages, db.codePage());
    std::vector<Bin> newKeys(indexes);
    std::vector<std::optional<Bytes>> rowKeys(indexes);
    places.clear();
    for (;;) {
      auto next = scan->next();
      if (!next) return failed(readFailure(next.status()), next.status(), id);
      if (!*next) break;
      if ((w.rows.count() & 0x3FF) == 0 && abandon) return abandoned();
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
      for (const ColumnValue& v : row.values) w.rows.value(v.present, v.bytes);
      w.rows.endRow(*placed);
      for (std::size_t i = 0; i < keys.size(); ++i)
        if (rowKeys[i]) remapped[i].emplace_back(std::move(newKeys[i]), *placed);
      if (!t.anyRemapped) places.push(pointer, *placed);
      pass.tick();
    }
    pass.tell();
    for (std::size_t i = 0; i < remapped.size(); ++i) digestSorted(remapped[i], w.entries[i]);
    if (t.anyRemapped || indexes == 0) continue;
    if (!places.ascending())
      return failed(CompactFailure::kDamaged, Error(ErrorCode::kCorrupt, "filas fuera de orden"), id);
    for (std::size_t i = 0; i < indexes; ++i) {
      if (abandon) return abandoned();
      Digest& entries = w.entries[i];
      auto visit = [&](const Bin& key, std::uint32_t place) -> Status {
        if (place == 0) return Error(ErrorCode::kCorrupt, "entrada de índice sin fila");
        entries.entry(Bytes(key), place);
        return writer.addIndexEntry(t.newPage, i, key, place);
      };
      Status failure;
      Status s = IndexTree::walk(
          pages, def.physicalIndexes()[i], id,
          [&](const IndexEntry& e) {
            if (failure && batch.add(e)) {
              failure = batch.drain(places, visit);
              pass.tick();
            }
          },
          nullptr, nullptr);
      if (!s) return failed(readFailure(s), s, id);
      if (failure) failure = batch.drain(places, visit);
      if (!failure)
        return failed(failure.code() == Status::Code::kCorrupt ? CompactFailure::kDamaged
                                                                : writeFailure(failure),
                      failure, id);
    }
  }
  return {};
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
  const int fd = guard->descriptor();
  auto before = fingerprintOf(fd);
  if (!before) return failed(CompactFailure::kIo, before.status());
  auto db = Database::openDescriptor(fd);
  if (!db) return failed(readFailure(db.status()), db.status());
  const DatabaseHeader& header = (*db)->header();
  if (!header.password.empty() && header.password != options.password)
    return failed(CompactFailure::kWrongPassword,
                  Error(ErrorCode::kInvalidArgument, "No es una contraseña válida."));
  const PageReader& pages = (*db)->pages();

  // A source the check finds fault with is not copied: what the copy would
  // hold of it is a guess. The check runs beside the copy (each reads the
  // source through its own pages); the copy is only kept, verified and
  // published once the check has found the source clean, and it stops early
  // when the check does not.
  std::atomic<bool> damaged{false};
  std::optional<Result<CheckReport>> report;
  std::jthread checker([&] {
    try {
      report = checkDatabaseDescriptor(fd);
    } catch (const std::bad_alloc&) {
      report = Error(ErrorCode::kIoError, "No hay memoria suficiente para comprobar la base de datos.");
    }
    if (!*report || !(*report)->clean()) damaged = true;
    // What the check held (its rows and entries, tens of MB for a large
    // table) goes back to the system now, not when the copy ends.
    ::malloc_trim(0);
  });
  std::unique_ptr<AtomicFile> atomic;
  Progress progress(options.progress, 2 * std::uint64_t{pages.pageCount()});
  CompactResult copied = [&]() -> CompactResult {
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

    auto opened = AtomicFile::open(files, destination, AtomicMode::kCreate);
    if (!opened) {
      const bool exists = fs::symlink_status(destination, ec).type() != fs::file_type::not_found;
      return failed(exists ? CompactFailure::kDestinationExists : CompactFailure::kIo,
                    opened.status());
    }
    atomic = std::move(*opened);
    std::vector<Written> written;
    {
      DatabaseWriter writer(atomic->file(), std::move(*builder));
      writer.setIndexMemoryLimit(kCompactIndexMemory);
      CompactResult r = copyTables(**db, tables, writer, written, progress, damaged);
      if (!r.ok()) return r;
      Status finished = writer.finish();
      if (!finished) return failed(writeFailure(finished), finished);
    }
    // The disk writes the copy while it is verified.
    atomic->file().startSync();
    progress.to(pages.pageCount());
    CompactResult verified = verify(header, atomic->temporaryPath(), tables, written, progress);
    verified.sourcePages = pages.pageCount();
    return verified;
  }();
  checker.join();

  // The check's word first: a damaged source is reported as damaged whatever
  // the copy met on the way.
  CompactResult result = copied;
  if (!*report)
    result = failed(readFailure(report->status()), report->status());
  else if (!(*report)->clean())
    result = failed(CompactFailure::kDamaged, faultError((*report)->findings.front()));
  else if (result.ok()) {
    auto after = fingerprintOf(fd);
    if (!after) result = failed(CompactFailure::kIo, after.status());
    else if (!(*after == *before))
      result = failed(CompactFailure::kVerification,
                      Error(ErrorCode::kCorrupt, "el origen ha cambiado mientras se copiaba"));
  }
  if (!result.ok()) {
    if (atomic) atomic->discard();
    return result;
  }
  Status committed = atomic->commit();
  if (!committed) {
    const bool exists = fs::symlink_status(destination, ec).type() != fs::file_type::not_found;
    return failed(exists ? CompactFailure::kDestinationExists : CompactFailure::kIo, committed);
  }
  progress.to(progress.total());
  return result;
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
