#include "repair/database_maintenance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dao/db_engine.h"
#include "platform/jet/compact/copy_pipeline.h"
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
  const int err = status.systemError() != 0 ? status.systemError() : EIO;
  return Error::system(err, FileOperation::kPath);
}

// Copies the whole of descriptor `in` into `out`, telling `progress` after
// each piece.
Status copyInto(int in, jet::WritableFile& out, const std::function<void()>& progress) {
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return jet::fileFailure(errno);
    }
    if (n == 0) return Status::OK();
    KOV_RETURN_IF_ERROR(
        out.writeAt(offset, jet::Bytes(buffer.data(), static_cast<std::size_t>(n))));
    offset += static_cast<std::uint64_t>(n);
    if (progress) progress();
  }
}

// The run's progress function and file layer given to the engine for one
// call.
class EngineHooks {
 public:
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
  const bool known = host.ok() && ::stat(host->c_str(), &st) == 0;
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
  if (!fs::is_regular_file(*from, ec) || !fs::exists(*to, ec))
    return Error::runtime(kErrFileNotFound);
  Result<unsigned> attributes = winfs.attributes(database);
  if (!fs::is_regular_file(*to, ec) || (attributes.ok() && (*attributes & kAttrReadOnly)) ||
      ::access(to->c_str(), W_OK) != 0)
    return Error::runtime(kErrPathFileAccess);

  // Held until the new file has its name: nobody may open the database
  // meanwhile, and one opened since the compaction is refused.
  Result<jet::ExclusiveAccess> guard = jet::ExclusiveAccess::acquire(*to);
  if (!guard.ok()) {
    if (guard.error().code() == ErrorCode::kInUse) return fileInUse(database);
    return guard.error();
  }
  struct stat st {};
  if (::fstat(guard->descriptor(), &st) != 0) return Error::system(errno, FileOperation::kFile);
  // A write that reached the database after its compaction began is not in
  // the copy: putting the copy in place would lose it.
  if (auto it = compacted_.find(*to);
      it != compacted_.end() && !(it->second == jet::FileFingerprint::of(st)))
    return changedSinceCompaction(database);
  // The same rules as the engine's own replacements: the copy takes the
  // database's owner, group and permissions, and its only name.
  Result<jet::FileOwnership> ownership = jet::replacementOwnership(st);
  if (!ownership.ok()) return Error::runtime(kErrPathFileAccess);
  Result<jet::SourceWatch> watch = jet::SourceWatch::start(guard->descriptor(), *to);
  if (!watch.ok()) return systemFailure(watch.error());

  const int in = ::open(from->c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Error::system(errno, FileOperation::kFile);
  jet::FileSystem& files = files_ ? *files_ : jet::FileSystem::posix();
  Status status = [&]() -> Status {
    auto atomic = jet::AtomicFile::open(files, *to, jet::AtomicMode::kReplace);
    if (!atomic.ok()) return systemFailure(atomic.error());
    if (Status s = jet::takeOwnership((*atomic)->file(), *ownership); !s.ok())
      return jet::replaceDetailOf(s) ? Error::runtime(kErrPathFileAccess) : systemFailure(s);
    if (Status s = copyInto(in, (*atomic)->file(), progress); !s.ok()) return systemFailure(s);
    jet::MaintenanceResult published = jet::copy::publish(**atomic, *watch);
    if (published.failure == jet::MaintenanceFailure::kSourceChanged)
      return changedSinceCompaction(database);
    if (!published.ok()) return systemFailure(published.status);
    return Status::OK();
  }();
  ::close(in);
  return status;
}

}  // namespace kov
