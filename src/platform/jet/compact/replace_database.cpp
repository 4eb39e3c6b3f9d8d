/*
 * Puts a compacted copy in the database's place. It takes exclusive access to the database and
 * refuses if the file no longer matches the fingerprint taken when compaction began. It then reads
 * the ownership the replacement must carry and starts a SourceWatch. The compacted file is copied
 * byte for byte into an AtomicFile from openReplacement and published. Each failure comes back as
 * a MaintenanceResult, which replaceFailureText turns into a message for people.
 */
#include "platform/jet/compact/replace_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/jet/compact/copy_pipeline.h"
#include "platform/jet/compact/replacement.h"
#include "platform/jet/compact/source_watch.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/file_system.h"

namespace kov::jet {
namespace {

using K = MaintenanceFailure;

// Copies the whole of descriptor `in` into `out`, telling `progress` after
// each piece.
Status copyInto(int in, WritableFile& out, const std::function<void()>& progress) {
  // Each read is written at the running offset, so a short read just makes a smaller piece.
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      // A read interrupted by a signal is retried; any other error ends the copy with a status
      // built from errno.
      if (errno == EINTR) continue;
      return fileFailure(errno);
    }
    if (n == 0) return Status::OK();
    KOV_RETURN_IF_ERROR(out.writeAt(offset, Bytes(buffer.data(), static_cast<std::size_t>(n))));
    offset += static_cast<std::uint64_t>(n);
    // progress is told once per piece written, not in bytes.
    if (progress) progress();
  }
}

}  // namespace

MaintenanceResult replaceDatabase(const std::filesystem::path& compacted,
                                  const std::filesystem::path& database,
                                  const ReplaceOptions& options) {
  // Held until the new file has its name: nobody may open the database
  // meanwhile, and one opened since the compaction is refused.
  auto guard = ExclusiveAccess::acquire(database);
  // Only a kInUse error from acquisition becomes the kInUse failure; every other error is kIo.
  if (!guard.ok())
    return copy::failed(guard.status().code() == ErrorCode::kInUse ? K::kInUse : K::kIo,
                        guard.status());
  struct stat st {};
  // The stat is taken on the guard's descriptor, so it describes the very file held open.
  if (::fstat(guard->descriptor(), &st) != 0) return copy::failed(K::kIo, fileFailure(errno));
  // A write that reached the database after its compaction began is not in
  // the copy: putting the copy in place would lose it.
  if (options.compactedFrom && !(*options.compactedFrom == FileFingerprint::of(st)))
    return copy::failed(
        K::kSourceChanged,
        Error(ErrorCode::kCorrupt, "la base de datos ha cambiado desde que se compactó"));
  // Owner, group and permissions come from this same stat, to be given to the copy by
  // openReplacement.
  auto ownership = replacementOwnership(st);
  if (!ownership.ok()) return copy::failed(K::kNotReplaceable, ownership.status());
  // Started only after the checks above; publish consults it to refuse the commit if the database
  // is written before the copy gets its name.
  auto watch = SourceWatch::start(*guard, database);
  if (!watch.ok()) return copy::failed(K::kIo, watch.status());

  // Opened outside the lambda so the close after it runs on every path out of the lambda, success
  // or failure.
  const int in = ::open(compacted.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return copy::failed(K::kIo, fileFailure(errno));
  FileSystem& files = options.files ? *options.files : FileSystem::posix();
  MaintenanceResult result = [&]() -> MaintenanceResult {
    std::unique_ptr<AtomicFile> atomic;
    if (MaintenanceResult r = copy::openReplacement(files, database, *ownership, atomic); !r.ok())
      return r;
    if (Status s = copyInto(in, atomic->file(), options.progress); !s.ok())
      return copy::failed(K::kIo, s);
    // The copy gets its name only while the watch still finds the source unchanged.
    return copy::publish(*atomic, *watch);
  }();
  ::close(in);
  return result;
}

std::string replaceFailureText(const MaintenanceResult& r) {
  // The cause is described for every failure, though kNone and kSourceChanged do not use it.
  const std::string cause = describeStatus(r.status, r.tableNames);
  switch (r.failure) {
    case K::kNone:
      return {};
    case K::kSourceChanged:
      return "No se ha sustituido la base de datos por su copia compactada: ha cambiado desde que "
             "se compactó (otro programa la ha escrito).";
    case K::kNotReplaceable:
      // kNotReplaceable adds that the file was left unmodified; any other failure gives only the
      // cause.
      return "No se puede sustituir la base de datos por su copia compactada: " + cause +
             ". No se ha modificado el archivo.";
    default:
      return "No se puede sustituir la base de datos por su copia compactada: " + cause;
  }
}

}  // namespace kov::jet
