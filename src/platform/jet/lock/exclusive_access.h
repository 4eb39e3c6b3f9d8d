// ExclusiveAccess: the engine's guard before it rewrites a database. It
// refuses a database that another program has open, and while it is held it
// keeps others from locking the file.
//
// Evidence that a database is in use, each enough to refuse:
//   - a record lock by another process anywhere on the database, beyond its
//     end included (Jet's locks sit far past the end of the file, and Wine
//     shows a Windows program's LockFile as a POSIX record lock held by
//     wineserver);
//   - a record lock on its lock file "<name>.ldb" in the same folder (the
//     base name matched regardless of case); an .ldb that nobody locks is a
//     leftover and does not count;
//   - another local process with a descriptor of the database (as fuser sees
//     them in /proc/*/fd; wineserver holds one for each file a Wine program
//     has open). Processes whose descriptors we may not read are not seen.
// While held, the guard owns an open-file-description lock over the whole
// file (a write lock when the file may be written, else a read lock), so a
// Windows program under Wine cannot lock it meanwhile. The lock belongs to
// the guard's descriptor: other descriptors of the same file opened and
// closed by this process do not release it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/status.h"

namespace kov::jet {

enum class InUseEvidence {
  kLockOnDatabase,  // a record lock on the database
  kLockOnLockFile,  // a record lock on its .ldb
  kOpenByProcess,   // a descriptor of the database in another process
};

// Attached to a kInUse status: what showed that the database is in use.
class InUseDetail : public ErrorDetail {
 public:
  InUseDetail(InUseEvidence evidence, pid_t pid, std::filesystem::path file)
      : evidence(evidence), pid(pid), file(std::move(file)) {}
  InUseEvidence evidence;
  pid_t pid;                   // the other process; -1 when the system does not say
  std::filesystem::path file;  // the database or its .ldb
};

inline const InUseDetail* inUseOf(const Error& e) {
  return dynamic_cast<const InUseDetail*>(e.detail());
}
inline const InUseDetail* inUseOf(const Status& s) {
  return dynamic_cast<const InUseDetail*>(s.detail());
}

class ExclusiveAccess {
 public:
  // Takes the guard over `database`. kInUse with an InUseDetail when another
  // program has it open; kNotFound (53) when it does not exist; kIoError (75)
  // when it is not a regular file, cannot be opened, or its .ldb exists but
  // cannot be read (then nobody can tell whether it is in use).
  static Result<ExclusiveAccess> acquire(const std::filesystem::path& database);

  ExclusiveAccess(ExclusiveAccess&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ExclusiveAccess& operator=(ExclusiveAccess&& other) noexcept;
  ExclusiveAccess(const ExclusiveAccess&) = delete;
  ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;
  ~ExclusiveAccess();  // releases the lock

  // The guard's descriptor of the database (read-write when the file allows
  // it, else read-only), valid while the guard lives.
  int descriptor() const { return fd_; }

 private:
  explicit ExclusiveAccess(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The lock file of `database` as it exists in its folder ("<name>.ldb", the
// name matched regardless of case), or an empty path when there is none.
std::filesystem::path findLockFile(const std::filesystem::path& database);

// Another process (not this one) with a descriptor of the file whose device
// and inode are `dev`/`ino`; -1 when none is seen.
pid_t findOtherOpener(dev_t dev, ino_t ino);

}  // namespace kov::jet
