#include "platform/jet/lock/exclusive_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/jet/read/page_file.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

Error inUse(InUseEvidence evidence, pid_t pid, const fs::path& file) {
  auto detail = std::make_shared<InUseDetail>(evidence, pid, file);
  if (pid > 0) detail->program = programName(pid);
  Error e(ErrorCode::kInUse, std::string());
  e.setDetail(std::move(detail));
  return e;
}

Error cannotTell(BlindSpot spot, const fs::path& file, std::string fileSystem = {}) {
  auto detail = std::make_shared<InUseDetail>(InUseEvidence::kCannotTell, -1, file);
  detail->blindSpot = spot;
  detail->fileSystem = std::move(fileSystem);
  Error e(ErrorCode::kInUse, std::string());
  e.setDetail(std::move(detail));
  return e;
}

// A lock of another owner over any byte of the file behind `fd` (the whole
// range, past the end included); its pid (-1 when unknown) or 0 when none.
Result<pid_t> otherLock(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;  // conflicts with every lock, read or write
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file and beyond
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
    return systemError(errno, FileOperation::kFile, "No se pueden consultar los bloqueos de la base de datos");
  if (fl.l_type == F_UNLCK) return pid_t{0};
  return fl.l_pid > 0 ? fl.l_pid : pid_t{-1};
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The kind of network file system `fd` lies on, or empty for a local one.
std::string networkFileSystem(int fd) {
  struct statfs sf {};
  if (::fstatfs(fd, &sf) != 0) return {};
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x6969:
      return "nfs";
    case 0x517B:
      return "smbfs";
    case 0xFF534D42:
      return "cifs";
    case 0xFE534D42:
      return "smb2";
    case 0x5346414F:
      return "afs";
    case 0x00C36400:
      return "ceph";
    case 0x73757245:
      return "coda";
    case 0x564C:
      return "ncpfs";
    case 0x01021997:
      return "9p";
    default:
      return {};
  }
}

// Lease breaks: the kernel signals the holder when another program opens
// the file; the lease is let go at once so that program does not wait, and
// the guard finds it gone (stillExclusive).
void onLeaseBreak(int, siginfo_t* info, void*) {
  const int saved = errno;
  if (info && info->si_fd >= 0) ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

void handleLeaseBreaks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = onLeaseBreak;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGIO, &sa, nullptr);
  });
}

// Whether this process has a descriptor of the file other than `fd`.
bool ownOtherDescriptor(int fd, dev_t dev, ino_t ino) {
  std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir("/proc/self/fd"), ::closedir);
  if (!fds) return false;
  while (const dirent* f = ::readdir(fds.get())) {
    char* end = nullptr;
    const long n = std::strtol(f->d_name, &end, 10);
    if (*end != '\0' || n == fd) continue;
    struct stat st {};
    if (::fstat(static_cast<int>(n), &st) == 0 && st.st_dev == dev && st.st_ino == ino) return true;
  }
  return false;
}

// Takes a write lease on `fd`: 0, or the errno that refused it.
int takeLease(int fd) {
  handleLeaseBreaks();
  if (::fcntl(fd, F_SETSIG, SIGIO) != 0) return errno;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return errno;
  return 0;
}

// What a refused lease leaves unknown.
BlindSpot blindSpotOf(int leaseError) {
  return leaseError == EACCES || leaseError == EPERM ? BlindSpot::kOtherOwner
                                                     : BlindSpot::kNoLeases;
}

// Whether another program holds the lock file open as `lfd` at `ldb`: open,
// locked or flocked.
Status lockFileHolder(int lfd, const fs::path& ldb, const OpenerScan& scan) {
  struct stat lst {};
  if (::fstat(lfd, &lst) != 0 || !S_ISREG(lst.st_mode)) return Status::OK();
  auto lockHolder = otherLock(lfd);
  if (!lockHolder.ok()) return lockHolder.error();
  if (*lockHolder != 0) return inUse(InUseEvidence::kLockOnLockFile, *lockHolder, ldb);
  if (::flock(lfd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return inUse(InUseEvidence::kLockFileOpen, -1, ldb);
  } else {
    ::flock(lfd, LOCK_UN);
  }
  if (scan.pid > 0) return inUse(InUseEvidence::kLockFileOpen, scan.pid, ldb);
  if (scan.complete) return Status::OK();
  // Others' descriptors unseen: a lease, taken and let go, shows whether any exists.
  if (const std::string net = networkFileSystem(lfd); !net.empty())
    return cannotTell(BlindSpot::kNetworkFiles, ldb, net);
  const int refused = takeLease(lfd);
  if (refused == 0) {
    ::fcntl(lfd, F_SETLEASE, F_UNLCK);
    return Status::OK();
  }
  if (refused == EAGAIN || refused == EBUSY) {
    if (ownOtherDescriptor(lfd, lst.st_dev, lst.st_ino))
      return cannotTell(BlindSpot::kOwnDescriptor, ldb);
    return inUse(InUseEvidence::kLockFileOpen, -1, ldb);
  }
  return cannotTell(blindSpotOf(refused), ldb);
}

// The lock file beside the database, held by another program. Ok when there
// is none or nobody holds it.
Status checkLockFile(const fs::path& ldb, const OpenerScan& scan) {
  const int lfd = ::open(ldb.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (lfd < 0) {
    if (errno == ENOENT) return Status::OK();  // vanished meanwhile: its user left
    if (errno == EWOULDBLOCK) return inUse(InUseEvidence::kLockFileOpen, -1, ldb);
    return systemError(errno, FileOperation::kFile,
                       "No se puede leer el archivo de bloqueo " + ldb.string());
  }
  Status held = lockFileHolder(lfd, ldb, scan);
  ::close(lfd);
  return held;
}

}  // namespace

fs::path findLockFile(const fs::path& database) {
  const std::string want = lower(database.stem().string() + ".ldb");
  fs::path folder = database.parent_path();
  if (folder.empty()) folder = ".";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return {};
  while (const dirent* e = ::readdir(dir.get()))
    if (lower(e->d_name) == want) return folder / e->d_name;
  return {};
}

OpenerScan scanOpeners(dev_t dev, ino_t ino) {
  OpenerScan scan;
  const pid_t self = ::getpid();
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) {
    scan.complete = false;
    return scan;
  }
  while (const dirent* p = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(p->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir(fdDir.c_str()), ::closedir);
    if (!fds) {
      if (errno != ENOENT && errno != ESRCH) scan.complete = false;  // not ours to read
      continue;
    }
    while (const dirent* f = ::readdir(fds.get())) {
      if (f->d_name[0] == '.') continue;
      struct stat st {};
      if (::stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 && st.st_dev == dev &&
          st.st_ino == ino) {
        scan.pid = static_cast<pid_t>(pid);
        return scan;
      }
    }
  }
  return scan;
}

std::string programName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

Result<ExclusiveAccess> ExclusiveAccess::acquire(const fs::path& database) {
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool writable = true;
  int fd = ::open(database.c_str(), O_RDWR | common);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    writable = false;
    fd = ::open(database.c_str(), O_RDONLY | common);
  }
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
      return Error::system(err, FileOperation::kFile,
                           "No se encuentra el archivo '" + database.string() + "'");
    // Opening would break another program's lease (Samba's kernel oplocks).
    if (err == EWOULDBLOCK) return inUse(InUseEvidence::kLeasedByOther, -1, database);
    return systemError(err, FileOperation::kFile, "No se puede abrir '" + database.string() + "'");
  }
  ExclusiveAccess guard(fd, database);
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return systemError(errno, FileOperation::kFile,
                       "No se puede abrir '" + database.string() + "'");
  if (!S_ISREG(st.st_mode))
    return Error::runtime(kErrPathFileAccess,
                          "No es un archivo normal: '" + database.string() + "'");
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  // Our lock first, so that nobody can lock the file once we have looked.
  struct flock fl {};
  fl.l_type = writable ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    const int err = errno;
    if (err != EAGAIN && err != EACCES)
      return systemError(err, FileOperation::kFile,
                         "No se puede bloquear '" + database.string() + "'");
    auto holder = otherLock(fd);
    if (!holder.ok()) return holder.error();
    return inUse(InUseEvidence::kLockOnDatabase, *holder != 0 ? *holder : -1, database);
  }
  // A read lock of ours does not conflict with others' read locks: ask.
  auto holder = otherLock(fd);
  if (!holder.ok()) return holder.error();
  if (*holder != 0) return inUse(InUseEvidence::kLockOnDatabase, *holder, database);

  const fs::path ldb = findLockFile(database);
  if (!ldb.empty()) {
    struct stat lst {};
    const OpenerScan ldbScan =
        ::stat(ldb.c_str(), &lst) == 0 ? scanOpeners(lst.st_dev, lst.st_ino) : OpenerScan{};
    KOV_RETURN_IF_ERROR(checkLockFile(ldb, ldbScan));
  }

  // Other machines' opens of a shared file are seen by neither the lease nor
  // the descriptors.
  if (const std::string net = networkFileSystem(fd); !net.empty())
    return cannotTell(BlindSpot::kNetworkFiles, database, net);
  // A lease is granted only while no other descriptor of the file exists:
  // then there is nobody to look for.
  const int refused = takeLease(fd);
  if (refused == 0) {
    guard.leased_ = true;
    return guard;
  }
  const OpenerScan scan = scanOpeners(st.st_dev, st.st_ino);
  if (scan.pid > 0) return inUse(InUseEvidence::kOpenByProcess, scan.pid, database);
  const bool anotherDescriptor = refused == EAGAIN || refused == EBUSY;
  const bool own = anotherDescriptor && ownOtherDescriptor(fd, st.st_dev, st.st_ino);
  if (anotherDescriptor && !own) return inUse(InUseEvidence::kLeaseRefused, -1, database);
  // No lease: the descriptors seen are the whole answer only when all could be read.
  if (scan.complete) return guard;
  return cannotTell(own ? BlindSpot::kOwnDescriptor : blindSpotOf(refused), database);
}

Status ExclusiveAccess::stillExclusive() const {
  if (!leased_ || ::fcntl(fd_, F_GETLEASE) == F_WRLCK) return Status::OK();
  return inUse(InUseEvidence::kOpenedMeanwhile, -1, path_);
}

ExclusiveAccess& ExclusiveAccess::operator=(ExclusiveAccess&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    leased_ = other.leased_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

ExclusiveAccess::~ExclusiveAccess() {
  if (fd_ >= 0) ::close(fd_);  // closing the description releases its lock and lease
}

}  // namespace kov::jet
