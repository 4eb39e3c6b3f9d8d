// ExclusiveAccess: the engine's guard before it rewrites a database. It
// refuses a database that another program has open, and while it is held it
// keeps others from locking the file.
//
// Evidence that a database is in use, each enough to refuse:
//   - a record lock by another process anywhere on the database, beyond its
//     end included (Jet's locks sit far past the end of the file; Wine shows
//     a Windows program's LockFile, and Samba a client's byte-range lock, as
//     a record lock);
//   - its lock file "<name>.ldb" in the same folder (the base name matched
//     regardless of case) open in another process, or under a record lock or
//     an flock; an .ldb that nobody holds is a leftover and does not count;
//   - another process with a descriptor of the database: proved absent by
//     a write lease, which the kernel grants only while no other descriptor
//     of the file exists, whoever holds it; where the lease is refused, the
//     holder is looked for in /proc/*/fd where this user may read it
//     (wineserver and smbd hold one for each file their clients have open).
// Where neither the descriptors nor a lease can show it (a file of another
// user, a network file system that other machines share), the guard
// refuses and says why it cannot tell.
// While held, the guard owns an open-file-description lock over the whole
// file (a write lock when the file may be written, else a read lock), so a
// Windows program under Wine cannot lock it meanwhile, and its write lease:
// a program that opens the file meanwhile breaks the lease, which is
// released at once so that program does not wait, and the guard then
// answers that the file is no longer its own alone (stillExclusive). The
// lock belongs to the guard's descriptor: other descriptors of the same file
// opened and closed by this process do not release it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/status.h"

namespace kov::jet {

enum class InUseEvidence {
  kLockOnDatabase,   // a record lock on the database
  kLockOnLockFile,   // a record lock on its .ldb
  kLockFileOpen,     // its .ldb open in another process, or under an flock
  kOpenByProcess,    // a descriptor of the database in another process
  kLeaseRefused,     // the kernel refused the lease: another descriptor exists
  kLeasedByOther,    // another process holds a lease on the database
  kOpenedMeanwhile,  // another program opened the database while the guard held it
  kCannotTell,       // nothing shows whether another program has it open
};

// Why the guard cannot tell (kCannotTell).
enum class BlindSpot {
  kNone,
  kOtherOwner,     // the file is another user's: no lease, and others' descriptors unread
  kNetworkFiles,   // a network file system: other machines' opens are not seen here
  kNoLeases,       // the file system or the system gives no leases
  kOwnDescriptor,  // this process has the file open elsewhere, which hides the others
};

// Attached to a kInUse status: what showed that the database is in use, or
// why the guard cannot tell.
class InUseDetail : public ErrorDetail {
 public:
  InUseDetail(InUseEvidence evidence, pid_t pid, std::filesystem::path file)
      : evidence(evidence), pid(pid), file(std::move(file)) {}
  InUseEvidence evidence;
  pid_t pid;                   // the other process; -1 when the system does not say
  std::filesystem::path file;  // the database or its .ldb
  std::string program;         // the other process's name, when known
  BlindSpot blindSpot = BlindSpot::kNone;
  std::string fileSystem;  // kNetworkFiles: its kind ("cifs", "nfs" ...)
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

  ExclusiveAccess(ExclusiveAccess&& other) noexcept
      : fd_(other.fd_), leased_(other.leased_), path_(std::move(other.path_)) {
    other.fd_ = -1;
  }
  ExclusiveAccess& operator=(ExclusiveAccess&& other) noexcept;
  ExclusiveAccess(const ExclusiveAccess&) = delete;
  ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;
  ~ExclusiveAccess();  // releases the lock

  // The guard's descriptor of the database (read-write when the file allows
  // it, else read-only), valid while the guard lives.
  int descriptor() const { return fd_; }

  // Ok while no other program has opened the database since the guard was
  // taken, as far as the guard's lease tells; else kInUse (kOpenedMeanwhile).
  Status stillExclusive() const;

 private:
  ExclusiveAccess(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  bool leased_ = false;
  std::filesystem::path path_;
};

// The lock file of `database` as it exists in its folder ("<name>.ldb", the
// name matched regardless of case), or an empty path when there is none.
std::filesystem::path findLockFile(const std::filesystem::path& database);

// Another process (not this one) with a descriptor of the file whose device
// and inode are `dev`/`ino`, as /proc shows them: its pid, -1 when none is
// seen; `complete` false when some process's descriptors could not be read.
struct OpenerScan {
  pid_t pid = -1;
  bool complete = true;
};
OpenerScan scanOpeners(dev_t dev, ino_t ino);

// The name the system gives process `pid` ("smbd", "wineserver"), or empty.
std::string programName(pid_t pid);

}  // namespace kov::jet
