/*
 * Implements DaoMaintenance over the platform's DAO engine and Windows namespace. repair and
 * compact hand the shared engine this run's progress function and file layer for the length of one
 * call only, through EngineHooks. compact records each source's fingerprint, taken before
 * compaction began, under its host path. replace checks the files itself first, passes any
 * recorded fingerprint to jet::replaceDatabase, and turns its failure kinds into the runtime or
 * DAO errors the header lists.
 */
#include "repair/database_maintenance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dao/db_engine.h"
#include "platform/jet/compact/replace_database.h"
#include "platform/jet/compact/replacement.h"
#include "platform/jet/compact/source_watch.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/file_system.h"
#include "platform/platform.h"
#include "platform/winfs/winfs.h"

namespace kov {
namespace {

namespace fs = std::filesystem;

// What DAO says of a database another program has open.
Error fileInUse(const QString& name) {
  return Error(ErrorCode::kInUse, ErrorNumbering::kDao, dao::kDaoFileInUse,
               QStringLiteral("No se puede usar '%1'; el archivo ya está en uso.")
                   .arg(name)
                   .toStdString());
}

// What DAO-style callers see when the database changed under the copy.
Error changedSinceCompaction(const QString& name) {
  return Error(ErrorCode::kInUse, ErrorNumbering::kDao, dao::kDaoFileInUse,
               QStringLiteral("La base de datos '%1' ha cambiado desde que se compactó; no se "
                              "ha sustituido por la copia compactada.")
                   .arg(name)
                   .toStdString());
}

// A failed file call of the replacement: its errno as a runtime error.
Error systemFailure(const Status& status) {
  // A failure with no errno still becomes a runtime error, as EIO.
  const int err = status.systemError() != 0 ? status.systemError() : EIO;
  return Error::system(err, FileOperation::kPath);
}

// The run's progress function and file layer given to the engine for one
// call.
class EngineHooks {
 public:
  // Installs both hooks now and resets them to null in the destructor, so an early return still
  // leaves the shared engine without this call's hooks.
  EngineHooks(dao::DBEngine& engine, const std::function<void()>& progress,
              jet::FileSystem* files)
      : engine_(engine) {
    engine_.setProgress(progress);
    engine_.setFileSystem(files);
  }
  ~EngineHooks() {
    engine_.setProgress(nullptr);
    engine_.setFileSystem(nullptr);
  }
  EngineHooks(const EngineHooks&) = delete;
  EngineHooks& operator=(const EngineHooks&) = delete;

 private:
  dao::DBEngine& engine_;
};

}  // namespace

DatabaseMaintenance::~DatabaseMaintenance() = default;

Status DaoMaintenance::repair(const QString& database) {
  EngineHooks hooks(*platform_.dao, progress, files_);
  return platform_.dao->RepairDatabase(database);
}

Status DaoMaintenance::compact(const QString& source, const QString& destination,
                               const QString& connect) {
  EngineHooks hooks(*platform_.dao, progress, files_);
  Result<fs::path> host = platform_.fs.toHost(source);
  struct stat st {};
  // The stat comes before compaction, so the fingerprint describes the file as it was when
  // compaction began. If mapping or stat fails, nothing is recorded and replace later runs without
  // compactedFrom.
  const bool known = host.ok() && ::stat(host->c_str(), &st) == 0;
  // Erasing first means a failed compaction leaves no fingerprint from an earlier one.
  if (host.ok()) compacted_.erase(*host);
  Status status = platform_.dao->CompactDatabase(source, destination, {}, 0, connect);
  if (status.ok() && known) compacted_[*host] = jet::FileFingerprint::of(st);
  return status;
}

Status DaoMaintenance::replace(const QString& compacted, const QString& database) {
  WinFs& winfs = platform_.fs;
  Result<fs::path> from = winfs.toHost(compacted);
  if (!from.ok()) return from.error();
  Result<fs::path> to = winfs.toHost(database);
  if (!to.ok()) return to.error();
  std::error_code ec;
  // The error_code overloads read a failed check as false, so an unreadable path also gives 53.
  if (!fs::is_regular_file(*from, ec) || !fs::exists(*to, ec))
    return Error::runtime(kErrFileNotFound);
  Result<unsigned> attributes = winfs.attributes(database);
  // A failed attribute lookup is ignored here. Either the read-only bit or a denied write access
  // gives 75.
  if (!fs::is_regular_file(*to, ec) || (attributes.ok() && (*attributes & kAttrReadOnly)) ||
      ::access(to->c_str(), W_OK) != 0)
    return Error::runtime(kErrPathFileAccess);

  jet::ReplaceOptions options;
  options.progress = progress;
  options.files = files_;
  // The lookup uses the database's host path, which matches the source path compact stored, so
  // only the file compacted earlier gets a fingerprint check.
  if (auto it = compacted_.find(*to); it != compacted_.end()) options.compactedFrom = it->second;
  const jet::MaintenanceResult replaced = jet::replaceDatabase(*from, *to, options);
  switch (replaced.failure) {
    case jet::MaintenanceFailure::kNone:
      return Status::OK();
    case jet::MaintenanceFailure::kInUse:
      // Only an in-use code becomes DAO 3045. Any other failure of that kind reports its errno.
      return replaced.status.code() == ErrorCode::kInUse ? fileInUse(database)
                                                         : systemFailure(replaced.status);
    case jet::MaintenanceFailure::kSourceChanged:
      return changedSinceCompaction(database);
    case jet::MaintenanceFailure::kNotReplaceable:
      return Error::runtime(kErrPathFileAccess);
    default:
      return systemFailure(replaced.status);
  }
}

}  // namespace kov
