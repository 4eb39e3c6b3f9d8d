/*
 * Implements the file interface over POSIX descriptors. Where the file system allows it, a
 * temporary file is opened unnamed with O_TMPFILE. Otherwise it is created under a random hidden
 * name; in that case the writer holds an exclusive flock on the descriptor. Because of that lock,
 * createTemporary can first sweep the folder and unlink hidden files that no live process holds.
 * publish() gives the file its final name by linking the unnamed file or renaming the hidden one,
 * and abandon(), also run by the destructor, removes a leftover hidden name and closes the
 * descriptor.
 */
#include "platform/jet/write/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

constexpr char kTemporaryPrefix[] = ".kovmdb-";
constexpr char kTemporarySuffix[] = ".tmp";

// Seeds one generator per thread from random_device, the process id and the time, so names drawn
// by concurrent threads and processes seldom clash; callers still retry on EEXIST. The %016llx
// format always gives 16 hex digits, which is the shape isTemporaryName accepts.
std::string randomTemporaryName() {
  static thread_local std::mt19937_64 random(std::random_device{}() ^
                                             static_cast<std::uint64_t>(::getpid()) << 32 ^
                                             static_cast<std::uint64_t>(std::time(nullptr)));
  char name[40];
  std::snprintf(name, sizeof name, "%s%016llx%s", kTemporaryPrefix,
                static_cast<unsigned long long>(random()), kTemporarySuffix);
  return name;
}

// Checks that the descriptor still refers to the file now at `path`. lstat does not follow a
// symlink, so a name swapped for a link or another file after open() differs in device or inode.
bool sameFile(int fd, const fs::path& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Removes the temporary files in `dir` that nobody holds: what a killed run
// left behind. One still being written is locked by its writer.
void removeAbandoned(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!isTemporaryName(e->d_name)) continue;
    const fs::path path = dir / e->d_name;
    // O_NOFOLLOW refuses a symlink under the name, and O_NONBLOCK keeps open from waiting on a
    // FIFO; fstat then keeps only regular files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A live writer holds LOCK_EX, so LOCK_NB fails on its file and the file is skipped. sameFile
    // then makes sure the name still leads to the locked file before it is unlinked.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        sameFile(fd, path))
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// pwrite may write fewer bytes than asked, so this loops until every byte is written. It retries
// on EINTR and treats a zero-byte write as EIO so that the loop cannot spin.
Status writeAll(int fd, std::uint64_t offset, Bytes data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n =
        ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileFailure(errno);
    }
    if (n == 0) return fileFailure(EIO);
    done += static_cast<std::size_t>(n);
  }
  return Status::OK();
}

// Reads until `buffer` is full or the file ends.
Result<std::size_t> readAll(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (fd < 0) return fileFailure(EBADF);
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileFailure(errno);
    }
    // A zero-byte read means the end of the file, so the count returned can be below
    // buffer.size().
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::uint64_t> sizeOf(int fd) {
  if (fd < 0) return fileFailure(EBADF);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fileFailure(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

class DescriptorReader final : public ReadableFile {
 public:
  // `owned` decides whether the destructor closes the descriptor; reader() passes false so the
  // caller keeps it.
  DescriptorReader(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~DescriptorReader() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
    return readAll(fd_, offset, buffer);
  }
  Result<std::uint64_t> size() const override { return sizeOf(fd_); }

 private:
  int fd_;
  bool owned_;
};

// Gives the unnamed file `fd` the name `to`, never replacing.
int linkUnnamed(int fd, const fs::path& to) {
  // linkat with AT_EMPTY_PATH names the descriptor itself. On ENOENT or EPERM it falls back to
  // following the /proc/self/fd link. link never replaces, so an existing `to` gives EEXIST.
  if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;  // AT_EMPTY_PATH needs a privilege
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

class PosixTemporaryFile final : public TemporaryFile {
 public:
  // `hidden`: the file's hidden name, empty when it has none.
  PosixTemporaryFile(int fd, fs::path dir, fs::path hidden)
      : fd_(fd), dir_(std::move(dir)), hidden_(std::move(hidden)) {}
  // Destruction goes through abandon(), so a file that was never published loses its hidden name
  // and is closed.
  ~PosixTemporaryFile() override { abandon(); }

  Status writeAt(std::uint64_t offset, Bytes data) override {
    if (fd_ < 0) return fileFailure(EBADF);
    return writeAll(fd_, offset, data);
  }

  void startSync() override {
    // Offset 0 with length 0 covers the whole file; write-back starts without waiting.
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  Status sync() override {
    if (fd_ < 0) return fileFailure(EBADF);
    if (::fsync(fd_) != 0) return fileFailure(errno);
    return Status::OK();
  }

  Status close() override {
    if (fd_ < 0) return fileFailure(EBADF);
    const int fd = fd_;
    fd_ = -1;
    // fd_ is cleared before close, so any later call fails with EBADF. EINTR from close is not
    // reported as a failure.
    if (::close(fd) != 0 && errno != EINTR) return fileFailure(errno);
    return Status::OK();
  }

  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
    return readAll(fd_, offset, buffer);
  }
  Result<std::uint64_t> size() const override { return sizeOf(fd_); }

  Status setOwnership(const FileOwnership& o) override {
    if (fd_ < 0) return fileFailure(EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fileFailure(errno);
    // chown runs only when the owner or group differ, so a caller whose file already matches is
    // not refused for lack of privilege. The mode is masked to the permission, setuid, setgid and
    // sticky bits.
    if ((st.st_uid != o.owner || st.st_gid != o.group) && ::fchown(fd_, o.owner, o.group) != 0)
      return fileFailure(errno);
    if (::fchmod(fd_, o.mode & 07777) != 0) return fileFailure(errno);
    return Status::OK();
  }

  // An unnamed file published without replace is linked straight to the target. With replace, it
  // first gets a hidden name, with up to 16 tries on EEXIST, so that rename can move it over the
  // target in one step. A file that already has a hidden name is renamed, using RENAME_NOREPLACE
  // when replacing is not allowed.
  Status publish(const fs::path& target, bool replace) override {
    if (fd_ < 0) return fileFailure(EBADF);
    if (hidden_.empty()) {
      if (!replace) {
        const int err = linkUnnamed(fd_, target);
        return err == 0 ? Status::OK() : fileFailure(err);
      }
      // A hidden name first (held by our lock), then over the target.
      for (int attempt = 0;; ++attempt) {
        const fs::path hidden = dir_ / randomTemporaryName();
        const int err = linkUnnamed(fd_, hidden);
        if (err == 0) {
          hidden_ = hidden;
          break;
        }
        if (err != EEXIST || attempt == 15) return fileFailure(err);
      }
    }
    const int rc = replace ? ::rename(hidden_.c_str(), target.c_str())
                           : ::renameat2(AT_FDCWD, hidden_.c_str(), AT_FDCWD, target.c_str(),
                                         RENAME_NOREPLACE);
    // EINVAL or ENOSYS means renameat2 or its flag is not available. Any other error, such as
    // EEXIST for an existing target, is returned as is.
    if (rc != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
      // No rename that refuses to replace here: a link does not replace.
      if (::link(hidden_.c_str(), target.c_str()) != 0) return fileFailure(errno);
      ::unlink(hidden_.c_str());
    } else if (rc != 0) {
      return fileFailure(errno);
    }
    // After a successful rename or link the hidden name is gone or is now the target, so abandon()
    // must not unlink it.
    hidden_.clear();
    return Status::OK();
  }

  void abandon() override {
    if (!hidden_.empty()) ::unlink(hidden_.c_str());
    hidden_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  fs::path dir_;
  fs::path hidden_;
};

class PosixFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<TemporaryFile>> createTemporary(const fs::path& dir) override {
    // The sweep runs before the new file is made, removing what killed runs left in the folder.
    removeAbandoned(dir);
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX);
      return std::unique_ptr<TemporaryFile>(std::make_unique<PosixTemporaryFile>(fd, dir, fs::path()));
    }
    // Only a file system without unnamed files falls back to a hidden name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fileFailure(errno);
    // Tries up to 16 random names with O_EXCL. A clash tries another name, any other error stops
    // at once, and 16 clashes end in EEXIST.
    for (int attempt = 0; attempt < 16; ++attempt) {
      const fs::path path = dir / randomTemporaryName();
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return fileFailure(errno);
      }
      // Another run may have taken it for abandoned before the lock.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path))
        return std::unique_ptr<TemporaryFile>(std::make_unique<PosixTemporaryFile>(fd, dir, path));
      ::close(fd);
    }
    return fileFailure(EEXIST);
  }

  Status remove(const fs::path& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fileFailure(errno);
    return Status::OK();
  }

  Status syncDirectory(const fs::path& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fileFailure(errno);
    const int rc = ::fsync(fd);
    // errno is saved before close(), which may overwrite it.
    const int error = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the names are then as safe
    // as they will get.
    if (rc != 0 && error != EINVAL && error != ENOTSUP) return fileFailure(error);
    return Status::OK();
  }

  std::shared_ptr<const ReadableFile> reader(int fd) override { return descriptorReader(fd, false); }
};

}  // namespace

std::shared_ptr<const ReadableFile> descriptorReader(int fd, bool owned) {
  return std::make_shared<DescriptorReader>(fd, owned);
}

Error fileFailure(int error) {
  return Error::system(error, FileOperation::kFile, systemErrorDescription(error));
}

Error fileFailure(int error, const fs::path& file) {
  return Error::system(
      error, FileOperation::kFile,
      "No se puede escribir el archivo '" + file.string() + "': " + systemErrorDescription(error));
}

bool isTemporaryName(const std::string& name) {
  // sizeof counts the terminating NUL, hence the -1. A name matches only with exactly 16 hex
  // digits between the prefix and the suffix, as randomTemporaryName makes them.
  const std::size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
  if (name.size() != prefix + 16 + suffix || name.compare(0, prefix, kTemporaryPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0)
    return false;
  for (std::size_t i = prefix; i < prefix + 16; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

FileSystem& FileSystem::posix() {
  // A single function-local instance, built on first use and shared by every caller.
  static PosixFileSystem instance;
  return instance;
}

}  // namespace kov::jet
