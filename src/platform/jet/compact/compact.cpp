#include "platform/jet/compact/compact.h"

#include <malloc.h>

#include <atomic>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "platform/jet/check/check.h"
#include "platform/jet/compact/copy_pipeline.h"
#include "platform/jet/compact/source_watch.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/jet/read/database.h"
#include "platform/jet/write/atomic_file.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using namespace copy;
using K = MaintenanceFailure;

// Index entries the writer holds before it sorts them out to its scratch
// file. The check runs beside the copy and their largest moments can meet
// (benchmarks/compact.sh measures the peak at the largest Jet 4 file).
constexpr std::size_t kCompactIndexMemory = 6u << 20;

// Compaction reads each index after its table's rows, but for tables holding
// table Ids (system tables: few rows), whose keys are encoded again with the
// row; their entries are read ahead. An entry without its row is damage.
class CompactionPlanner final : public TablePlanner {
 public:
  explicit CompactionPlanner(const PageReader& pages) : pages_(pages) {}
  Result<TablePlan> plan(const Table& t) override {
    std::vector<KeysByRow> ahead;
    for (std::size_t i = 0; t.anyRemapped && i < t.definition.physicalIndexes().size(); ++i) {
      auto keys = entriesByRow(pages_, t, i);
      if (!keys.ok()) return keys.error();
      ahead.push_back(std::move(*keys));
    }
    TablePlan plan;
    plan.keys = std::move(ahead);
    return plan;
  }

 private:
  const PageReader& pages_;
};

// The check's verdict on the source, taken on a thread of its own.
class BackgroundCheck {
 public:
  explicit BackgroundCheck(std::shared_ptr<const ReadableFile> file)
      : thread_([this, file = std::move(file)] {
          try {
            report_ = checkDatabaseFile(file);
          } catch (const std::bad_alloc&) {
            report_ = Error(ErrorCode::kIoError,
                            "No hay memoria suficiente para comprobar la base de datos.");
          }
          if (!report_->ok() || !(*report_)->clean()) damaged_ = true;
          // What the check held goes back to the system now, not when the
          // copy ends: the peak that benchmarks/compact.sh reports for the
          // largest files depends on it.
          ::malloc_trim(0);
        }) {}
  // Set as soon as the check finds the source damaged.
  const std::atomic<bool>& damaged() const { return damaged_; }
  // Waits for the check; its failure, or ok when the source is clean.
  MaintenanceResult verdict() {
    thread_.join();
    MaintenanceResult r;
    if (!report_->ok()) return sourceFailure(report_->status());
    r.tableNames = (*report_)->tableNames;
    if (!(*report_)->clean()) {
      r = sourceFailure(faultError((*report_)->findings.front()));
      r.tableNames = (*report_)->tableNames;
    }
    return r;
  }

 private:
  std::atomic<bool> damaged_{false};
  std::optional<Result<CheckReport>> report_;
  std::thread thread_;
};

}  // namespace

CompactResult compactDatabase(const fs::path& source, const fs::path& destination,
                              const CompactOptions& options) {
  FileSystem& files = options.files ? *options.files : FileSystem::posix();
  std::error_code ec;
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) {
    if (ec && ec.value() != ENOENT) return failed(K::kIo, fileFailure(ec.value()));
    return failed(K::kDestinationExists, fileFailure(EEXIST));
  }

  // Held until the end: while it lives no other program can open the source.
  auto guard = ExclusiveAccess::acquire(source);
  if (!guard.ok())
    return failed(guard.status().code() == ErrorCode::kInUse ? K::kInUse : K::kIo, guard.status());
  const int fd = guard->descriptor();
  auto watch = SourceWatch::start(*guard, source);
  if (!watch.ok()) return failed(K::kIo, watch.status());
  const std::shared_ptr<const ReadableFile> sourceFile = files.reader(fd);
  auto db = Database::openFile(sourceFile);
  if (!db.ok()) return sourceFailure(db.status());
  const DatabaseHeader& header = (*db)->header();
  if (!header.password.empty() && header.password != options.password)
    return failed(K::kWrongPassword,
                  Error(ErrorCode::kInvalidArgument, "No es una contraseña válida."));
  const PageReader& pages = (*db)->pages();

  // A source the check finds fault with is not copied: what the copy would
  // hold of it is a guess. The check runs beside the copy (each reads the
  // source through its own pages); the copy is only kept, verified and
  // published once the check has found the source clean, and it stops early
  // when the check does not.
  BackgroundCheck check(sourceFile);
  std::unique_ptr<AtomicFile> atomic;
  Progress progress(options.progress, 2 * std::uint64_t{pages.pageCount()});
  MaintenanceResult copied = [&]() -> MaintenanceResult {
    auto tables = tablesOf(**db);
    if (!tables.ok()) return sourceFailure(tables.status());
    auto opened = AtomicFile::open(files, destination, AtomicMode::kCreate);
    if (!opened.ok()) return failed(K::kIo, opened.status());
    atomic = std::move(*opened);
    CompactionPlanner planner(pages);
    CopyRun run;
    run.source = db->get();
    run.tables = &*tables;
    run.planner = &planner;
    run.file = &atomic->file();
    run.files = &files;
    run.progress = &progress;
    run.abandon = &check.damaged();
    run.indexMemory = kCompactIndexMemory;
    return writeVerifiedCopy(run);
  }();

  // The check's word first: a damaged source is reported as damaged whatever
  // the copy met on the way.
  MaintenanceResult result = check.verdict();
  // A source written meanwhile is not damaged, only changed.
  result = unlessChanged(std::move(result), *watch);
  copied = unlessChanged(std::move(copied), *watch);
  if (copied.failure == K::kSourceChanged) result = std::move(copied);
  if (result.ok()) {
    TableNames names = std::move(result.tableNames);
    result = std::move(copied);
    result.tableNames = std::move(names);
  }
  if (result.ok()) {
    MaintenanceResult published = publish(*atomic, *watch);
    if (!published.ok()) {
      published.tableNames = std::move(result.tableNames);
      return published;
    }
    progress.to(progress.total());
    return result;
  }
  if (atomic) atomic->discard();
  return result;
}

std::string compactFailureText(const CompactResult& r) {
  const std::string cause = describeStatus(r.status, r.tableNames);
  const std::string table =
      r.table != 0 ? " (" + describeObject(ObjectRef::tableId(r.table), r.tableNames) + ")" : "";
  switch (r.failure) {
    case K::kNone:
      return {};
    case K::kInUse:
      return "No se puede compactar la base de datos: " + cause;
    case K::kWrongPassword:
      return "No es una contraseña válida.";
    case K::kDestinationExists:
      return "La base de datos de destino ya existe.";
    case K::kDamaged:
      return "La base de datos de origen está dañada: " + cause;
    case K::kVerification:
      return "La copia compactada no coincide con el origen" + table + ": " + cause +
             ". No se ha creado el destino.";
    case K::kSourceChanged:
      return "No se ha creado el destino: el origen ha cambiado mientras se copiaba (otro "
             "programa lo ha escrito).";
    case K::kNotSupported:
      return "No se puede compactar esta base de datos: " + cause;
    case K::kNotReplaceable:
    case K::kIo:
      return "No se puede compactar la base de datos: " + cause;
  }
  return {};
}

}  // namespace kov::jet
