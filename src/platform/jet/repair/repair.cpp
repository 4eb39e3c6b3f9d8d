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
#include "platform/jet/compact/copy_pipeline.h"
#include "platform/jet/compact/key_remap.h"
#include "platform/jet/compact/replacement.h"
#include "platform/jet/compact/source_watch.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/jet/read/data_page.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/usage_map.h"
#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/index_key_builder.h"
#include "platform/jet/write/index_membership.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using namespace copy;
using K = FaultKind;
using F = MaintenanceFailure;

// Index entries the writer holds before it sorts them out to its scratch
// file, as for a compaction.
constexpr std::size_t kRepairIndexMemory = 6u << 20;

// A failure whose fault names a table: the result names it too.
MaintenanceResult refused(MaintenanceFailure failure, Status status) {
  std::int32_t table = 0;
  if (const Fault* f = faultOf(status); f && f->object.kind != ObjectKind::kFile &&
                                        f->object.kind != ObjectKind::kHeader &&
                                        f->object.kind != ObjectKind::kFreeMap &&
                                        f->object.kind != ObjectKind::kUsageMaps)
    table = f->object.kind == ObjectKind::kCatalog ? catalog::kObjectsTablePage : f->object.table;
  return failed(failure, std::move(status), table);
}

Error refusal(K kind, PageNumber page, const ObjectRef& object, std::uint64_t value = 0,
              std::uint64_t context = 0) {
  return faultError(Fault{kind, page, object, value, context, {}});
}

// The first slot of the commit table that is not neutral, as a fault, or the
// failed read. Slots 0 and 1 hold counters in files Jet closed cleanly and
// are left alone; a slot of any further user must read 00 01.
Result<std::optional<Fault>> suspectCommitTable(const ReadableFile& file, std::uint32_t pageSize) {
  std::vector<std::uint8_t> table(header::kCommitTableLength);
  auto got = file.readAt(pageSize - header::kCommitTableLength, table);
  if (!got.ok()) return got.error();
  if (*got != table.size()) return std::optional<Fault>();  // a page 0 cut short is the check's finding
  for (std::size_t slot = 2; slot < table.size() / 2; ++slot) {
    const std::uint8_t x = table[2 * slot], y = table[2 * slot + 1];
    if (x != writer::kCommitSlotRest[0] || y != writer::kCommitSlotRest[1])
      return std::optional<Fault>(Fault{K::kSuspectCommitTable, 0, ObjectRef::of(ObjectKind::kHeader),
                                        slot, static_cast<std::uint64_t>(x) << 8 | y, {}});
  }
  return std::optional<Fault>();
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

// Where a table's rows are and what its indexes hold, worked out from the
// file without trusting the maps the check found fault with.
struct TableSurvey {
  std::vector<PageNumber> pages;      // data pages to read, ascending
  std::vector<PageNumber> recovered;  // of those, pages missing from the owned map
  std::vector<KeysByRow> keys;        // per physical index
};

// The key of `row` in `index`, and whether the row has an entry there
// (indexHoldsRow): false when it has none (all null in an index that
// leaves nulls out); kNotSupported when the engine cannot build it (a text
// column in another collation than General, a type without known keys).
Result<bool> buildKey(JetVersion version, const TableDefinition& def, const PhysicalIndex& index,
                      const RowValues& row, Bin& key) {
  key.clear();
  for (const IndexColumn& ic : index.columns) {
    const int pos = positionOf(def, ic.column);
    if (pos < 0) return Error(ErrorCode::kNotSupported, "columna de índice inexistente");
    const TableColumn& col = def.columns()[static_cast<std::size_t>(pos)];
    if ((col.type == column_type::kText || col.type == column_type::kMemo) &&
        col.sortOrder != kSortOrderGeneral)
      return Error(ErrorCode::kNotSupported, "orden de clasificación desconocido");
    KOV_RETURN_IF_ERROR(
        appendKeyColumn(version, col, row.values[static_cast<std::size_t>(pos)], ic.ascending, key));
  }
  return indexHoldsRow(def.columns(), index, row.values);
}

// Repair's reading of the database: which pages are whose (the survey), and
// for each table a plan for the maintenance copy that mends what the check
// found, noting each mend.
class Mender final : public TablePlanner {
 public:
  explicit Mender(const Database& db) : db_(db), pages_(db.pages()), version_(db.header().version) {}

  // Reads the catalog's tables, the data pages' owners, the global map and
  // the owned maps.
  MaintenanceResult survey(Progress& progress);
  Result<TablePlan> plan(const Table& t) override;

  std::vector<Table>& tables() { return tables_; }
  std::set<Mended>& mended() { return mended_; }

 private:
  Result<TableSurvey> surveyTable(const Table& t);

  const Database& db_;
  const PageReader& pages_;
  JetVersion version_;
  std::vector<Table> tables_;  // by tdef page
  std::vector<PageNumber> dataOwner_;  // per page: tdef page of a data page, else kNoPage
  UsageMap freePages_;
  std::map<PageNumber, UsageMap> owned_;  // tdef page -> owned map
  std::set<Mended> mended_;
};

MaintenanceResult Mender::survey(Progress& progress_) {
  auto tables = tablesOf(db_);
  if (!tables.ok())
    return refused(tables.status().code() == ErrorCode::kCorrupt ? F::kDamaged : F::kIo,
                   tables.status());
  tables_ = std::move(*tables);

  const PageNumber count = pages_.pageCount();
  dataOwner_.assign(count, kNoPage);
  for (PageNumber p = 0; p < count; ++p) {
    auto page = pages_.read(p);
    if (!page.ok()) return sourceFailure(page.status(), 0);
    if ((**page)[0] == page_type::kData)
      dataOwner_[p] = le32((*page)->data() + data_page::kOwnerOffset);
    if ((p & 63) == 63) progress_.advance(64);
  }
  progress_.to(count);
  auto freeMap = UsageMap::read(pages_, makeRowPointer(usage_map::kGlobalMapPage, 0));
  if (freeMap.ok())
    freePages_ = std::move(*freeMap);
  else if (!faultOf(freeMap.status()))  // its damage is the check's finding; a failed read is not
    return sourceFailure(freeMap.status(), 0);
  for (const Table& t : tables_) {
    auto map = UsageMap::read(pages_, t.definition.ownedPagesMap());
    if (!map.ok()) return sourceFailure(map.status(), t.oldId);
    if (map->pagesBeyondFile() != 0)
      return failed(F::kDamaged,
                    refusal(K::kMapPagesOutsideFile, rowPointerPage(t.definition.ownedPagesMap()),
                            ObjectRef::tableId(t.oldId), map->pagesBeyondFile()),
                    t.oldId);
    owned_.emplace(t.definition.firstPage(), std::move(*map));
  }
  return {};
}

Result<TableSurvey> Mender::surveyTable(const Table& t) {
  const TableDefinition& def = t.definition;
  const PageNumber id = def.firstPage();
  const ObjectRef tableObj = ObjectRef::tableId(t.oldId);
  TableSurvey plan;
  std::vector<bool> confirmed(pages_.pageCount());  // pages the index entries point into
  for (std::size_t i = 0; i < def.physicalIndexes().size(); ++i) {
    auto keys = entriesByRow(pages_, t, i, [&](const IndexEntry& e) {
      if (e.page < confirmed.size()) confirmed[e.page] = true;
    });
    if (!keys.ok()) return keys.error();
    plan.keys.push_back(std::move(*keys));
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
      return refusal(K::kForeignPageInMap, p, tableObj, page.ok() ? (**page)[0] : 0,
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
    if (!dp.ok()) return inObject(dp.error(), tableObj);
    for (unsigned r = 0; r < dp->rowCount(); ++r)
      if (!(dp->rowEntry(r) & data_page::kRowDeletedFlag))
        return refusal(K::kPageNotInMap, p, tableObj, r);
  }
  std::sort(plan.pages.begin(), plan.pages.end());
  return plan;
}

Result<TablePlan> Mender::plan(const Table& t) {
  auto survey = surveyTable(t);
  if (!survey.ok()) return survey.error();
  const TableDefinition& def = t.definition;
  const PageNumber id = def.firstPage();
  const auto& physical = def.physicalIndexes();
  if (!survey->recovered.empty()) mended_.insert({K::kPageNotInMap, ObjectRef::tableId(t.oldId)});
  TablePlan plan;
  plan.pages = std::move(survey->pages);
  plan.keys = std::move(survey->keys);
  // The encoder must give the keys an index holds, else a key it builds for
  // a missing row would be a guess.
  auto disagrees = std::make_shared<std::vector<bool>>(physical.size());
  auto firstBuilt = std::make_shared<std::vector<std::optional<std::uint32_t>>>(physical.size());
  if (!t.anyRemapped) {
    plan.presentKey = [this, &def, &physical, disagrees](std::size_t i, std::uint32_t,
                                                          const RowValues& row, Bytes key) {
      Bin check;
      auto same = buildKey(version_, def, physical[i], row, check);
      if (same.ok() && *same && !std::equal(check.begin(), check.end(), key.begin(), key.end()))
        (*disagrees)[i] = true;
    };
  }
  // A row an index lacks: its key built from its values.
  plan.missingKey = [this, &t, &def, &physical, firstBuilt](std::size_t i, std::uint32_t pointer,
                                                             const RowValues& row,
                                                             Bin& key) -> Result<bool> {
    const ObjectRef index = ObjectRef::indexOf(t.oldId, static_cast<int>(i));
    auto built = buildKey(version_, def, physical[i], row, key);
    if (!built.ok()) {
      if (built.status().code() != ErrorCode::kNotSupported) return built.error();
      return refusal(K::kIndexMissingRow, rowPointerPage(pointer), index, rowPointerRow(pointer));
    }
    if (!*built) return false;  // all null in an index that leaves nulls out
    if (!(*firstBuilt)[i]) (*firstBuilt)[i] = pointer;
    mended_.insert({K::kIndexMissingRow, index});
    return true;
  };
  // Entries naming no live row: dropped when they point into the table's own
  // data pages (a row deleted or gone); elsewhere the row may be lost.
  plan.entryWithoutRow = [this, &t, id](std::size_t i, std::uint32_t pointer) -> Status {
    const ObjectRef index = ObjectRef::indexOf(t.oldId, static_cast<int>(i));
    const PageNumber p = rowPointerPage(pointer);
    if (p >= dataOwner_.size() || dataOwner_[p] != id)
      return refusal(K::kIndexEntryNoRow, p, index, rowPointerRow(pointer));
    mended_.insert({K::kIndexEntryNoRow, index});
    return Status::OK();
  };
  plan.finished = [&t, disagrees, firstBuilt]() -> Status {
    for (std::size_t i = 0; i < firstBuilt->size(); ++i)
      if ((*firstBuilt)[i] && (*disagrees)[i])
        return refusal(K::kIndexMissingRow, rowPointerPage(*(*firstBuilt)[i]),
                       ObjectRef::indexOf(t.oldId, static_cast<int>(i)),
                       rowPointerRow(*(*firstBuilt)[i]));
    return Status::OK();
  };
  return plan;
}

// The faults a repair must mend: the check's findings and a commit slot
// left set; a refusal when there is damage it cannot mend.
RepairResult faultsToMend(const std::shared_ptr<const ReadableFile>& source,
                          const CheckReport& report, std::vector<Fault>& found) {
  if (report.truncated) return refused(F::kDamaged, faultError(report.findings.back()));
  for (const Fault& f : report.findings)
    if (!mendable(f)) return refused(F::kDamaged, faultError(f));
  auto header = readHeaderFile(source);
  if (!header.ok()) return sourceFailure(header.status());
  found = report.findings;
  auto commit = suspectCommitTable(*source, header->pageSize);
  if (!commit.ok()) return failed(F::kIo, commit.status());
  if (*commit) found.push_back(**commit);
  return {};
}

// The owner, group and permissions a copy must take to replace the file
// behind `fd` whole; a refusal when they cannot be kept or the file cannot
// be written.
RepairResult ownershipToKeep(int fd, std::optional<FileOwnership>& ownership) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(F::kIo, fileFailure(errno));
  auto kept = replacementOwnership(st);
  if (!kept.ok()) return failed(F::kNotReplaceable, kept.status());
  if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) return failed(F::kIo, fileFailure(EACCES));
  ownership = *kept;
  return {};
}

// Writes the mended copy of `db` beside `target` as `atomic`, verified
// against the source and checked as a file of Jet's, not yet named; what it
// mended goes to `mended`.
RepairResult writeMendedCopy(const Database& db, const std::vector<Fault>& found,
                             const FileOwnership& ownership, const fs::path& target,
                             FileSystem& files, Progress& progress,
                             std::unique_ptr<AtomicFile>& atomic, std::vector<Mended>& mended) {
  Mender mender(db);
  for (const Fault& f : found)
    if (reportedAsFound(f.kind)) mender.mended().insert({f.kind, f.object});
  if (RepairResult r = mender.survey(progress); !r.ok()) return r;

  if (RepairResult r = openReplacement(files, target, ownership, atomic); !r.ok()) return r;
  CopyRun run;
  run.source = &db;
  run.tables = &mender.tables();
  run.planner = &mender;
  run.file = &atomic->file();
  run.files = &files;
  run.progress = &progress;
  run.from = db.pages().pageCount();
  run.indexMemory = kRepairIndexMemory;
  if (RepairResult r = writeVerifiedCopy(run); !r.ok()) return r;
  // What repair built (keys, maps, counts) is checked as a file of Jet's.
  auto copyReport = checkDatabaseFile(
      std::shared_ptr<const ReadableFile>(std::shared_ptr<void>(), &atomic->file()));
  if (!copyReport.ok()) return failed(F::kVerification, copyReport.status());
  if (!copyReport->clean())
    return failed(F::kVerification, faultError(copyReport->findings.front()));
  mended.assign(mender.mended().begin(), mender.mended().end());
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
    if (ec) return failed(F::kIo, fileFailure(ec.value()));
  }

  // Held until the end: while it lives no other program can open the file.
  auto guard = ExclusiveAccess::acquire(target);
  if (!guard.ok())
    return failed(guard.status().code() == ErrorCode::kInUse ? F::kInUse : F::kIo, guard.status());
  auto watch = SourceWatch::start(*guard, target);
  if (!watch.ok()) return failed(F::kIo, watch.status());

  CheckOptions checkOptions;
  checkOptions.maxFindings = std::size_t{1} << 20;
  const std::shared_ptr<const ReadableFile> source = files.reader(guard->descriptor());
  auto report = checkDatabaseFile(source, checkOptions);
  if (!report.ok()) return failed(F::kIo, report.status());
  RepairResult result;
  result.tableNames = report->tableNames;
  // A database written meanwhile is not damaged, only changed.
  auto refuse = [&](RepairResult r) {
    r = unlessChanged(std::move(r), *watch);
    r.tableNames = report->tableNames;
    return r;
  };
  std::vector<Fault> found;
  if (RepairResult r = faultsToMend(source, *report, found); !r.ok()) return refuse(std::move(r));
  if (found.empty()) return result;  // healthy: nothing is written

  std::optional<FileOwnership> ownership;
  if (RepairResult r = ownershipToKeep(guard->descriptor(), ownership); !r.ok())
    return refuse(std::move(r));
  auto db = Database::openFile(source);
  if (!db.ok()) return refuse(sourceFailure(db.status()));
  Progress progress(options.progress, 3 * std::uint64_t{(*db)->pages().pageCount()});
  std::unique_ptr<AtomicFile> atomic;
  if (RepairResult r = writeMendedCopy(**db, found, *ownership, target, files, progress, atomic,
                                       result.mended);
      !r.ok())
    return refuse(std::move(r));
  // Publication tells a changed database itself; a failure after the
  // rename is not one.
  if (RepairResult r = publish(*atomic, *watch); !r.ok()) {
    r.tableNames = report->tableNames;
    return r;
  }
  progress.to(progress.total());
  return result;
}

std::string repairFailureText(const RepairResult& r) {
  const std::string cause = describeStatus(r.status, r.tableNames);
  switch (r.failure) {
    case F::kNone:
      return {};
    case F::kInUse:
      return "No se puede reparar la base de datos: " + cause;
    case F::kDamaged:
      return "La base de datos tiene daños que no se pueden reparar sin perder datos: " + cause +
             ". No se ha modificado el archivo.";
    case F::kVerification:
      return "La copia reparada no coincide con el original" +
             (r.table != 0 ? " (" + describeObject(ObjectRef::tableId(r.table), r.tableNames) + ")"
                           : std::string()) +
             ": " + cause + ". No se ha modificado el archivo.";
    case F::kSourceChanged:
      return "No se ha modificado el archivo: la base de datos ha cambiado mientras se reparaba "
             "(otro programa la ha escrito).";
    case F::kNotReplaceable:
      return "No se puede reparar la base de datos: " + cause + ". No se ha modificado el archivo.";
    case F::kWrongPassword:
    case F::kDestinationExists:
    case F::kNotSupported:
      return "No se puede reparar esta base de datos: " + cause +
             ". No se ha modificado el archivo.";
    case F::kIo:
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
