#include "platform/jet/lock/exclusive_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/jet/read/page_file.h"

namespace kov::jet {
namespace {

Error inUse(InUseEvidence evidence, pid_t pid, const std::filesystem::path& file) {
  Error e(ErrorCode::kInUse, std::string());
  e.setDetail(std::make_shared<InUseDetail>(evidence, pid, file));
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

}  // namespace

std::filesystem::path findLockFile(const std::filesystem::path& database) {
  const std::string want = lower(database.stem().string() + ".ldb");
  std::filesystem::path folder = database.parent_path();
  if (folder.empty()) folder = ".";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return {};
  while (const dirent* e = ::readdir(dir.get()))
    if (lower(e->d_name) == want) return folder / e->d_name;
  return {};
}

pid_t findOtherOpener(dev_t dev, ino_t ino) {
  const pid_t self = ::getpid();
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return -1;
  while (const dirent* p = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(p->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir(fdDir.c_str()), ::closedir);
    if (!fds) continue;  // gone, or not ours to read
    while (const dirent* f = ::readdir(fds.get())) {
      if (f->d_name[0] == '.') continue;
      struct stat st {};
      if (::stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 && st.st_dev == dev &&
          st.st_ino == ino)
        return static_cast<pid_t>(pid);
    }
  }
  return -1;
}

Result<ExclusiveAccess> ExclusiveAccess::acquire(const std::filesystem::path& database) {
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
    return systemError(err, FileOperation::kFile, "No se puede abrir '" + database.string() + "'");
  }
  ExclusiveAccess guard(fd);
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

  const std::filesystem::path ldb = findLockFile(database);
  if (!ldb.empty()) {
    const int lfd = ::open(ldb.c_str(), O_RDONLY | common);
    if (lfd < 0) {
      if (errno != ENOENT)  // vanished meanwhile: its user left
        return systemError(errno, FileOperation::kFile, "No se puede leer el archivo de bloqueo " + ldb.string());
    } else {
      struct stat lst {};
      auto lockHolder = ::fstat(lfd, &lst) == 0 && S_ISREG(lst.st_mode)
                            ? otherLock(lfd)
                            : Result<pid_t>(pid_t{0});
      ::close(lfd);
      if (!lockHolder.ok()) return lockHolder.error();
      if (*lockHolder != 0) return inUse(InUseEvidence::kLockOnLockFile, *lockHolder, ldb);
    }
  }

  const pid_t opener = findOtherOpener(st.st_dev, st.st_ino);
  if (opener > 0) return inUse(InUseEvidence::kOpenByProcess, opener, database);
  return guard;
}

ExclusiveAccess& ExclusiveAccess::operator=(ExclusiveAccess&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ExclusiveAccess::~ExclusiveAccess() {
  if (fd_ >= 0) ::close(fd_);  // closing the description releases its lock
}

}  // namespace kov::jet
