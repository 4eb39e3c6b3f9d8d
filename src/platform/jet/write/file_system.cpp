#include "platform/jet/write/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

class PosixFile final : public WritableFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status writeAt(std::uint64_t offset, Bytes data) override {
    if (fd_ < 0) return fileFailure(EBADF);
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                                 static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fileFailure(errno);
      }
      if (n == 0) return fileFailure(EIO);
      done += static_cast<std::size_t>(n);
    }
    return Status::ok();
  }

  void startSync() override {
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  Status sync() override {
    if (fd_ < 0) return fileFailure(EBADF);
    if (::fsync(fd_) != 0) return fileFailure(errno);
    return Status::ok();
  }

  Status close() override {
    if (fd_ < 0) return fileFailure(EBADF);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return fileFailure(errno);
    return Status::ok();
  }

 private:
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<WritableFile>> createNew(const fs::path& path) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fileFailure(errno);
    return std::unique_ptr<WritableFile>(std::make_unique<PosixFile>(fd));
  }

  Status renameNew(const fs::path& from, const fs::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return Status::ok();
    }
    if (errno != EINVAL && errno != ENOSYS) return fileFailure(errno);
    if (::link(from.c_str(), to.c_str()) != 0) return fileFailure(errno);
    ::unlink(from.c_str());
    return Status::ok();
  }

  Status rename(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return fileFailure(errno);
    return Status::ok();
  }

  Status remove(const fs::path& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fileFailure(errno);
    return Status::ok();
  }

  Status syncDirectory(const fs::path& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fileFailure(errno);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the names are then as safe
    // as they will get.
    if (rc != 0 && error != EINVAL && error != ENOTSUP) return fileFailure(error);
    return Status::ok();
  }
};

}  // namespace

Error fileFailure(int error) {
  return Error::system(error, FileOperation::kFile, systemErrorDescription(error));
}

Error fileFailure(int error, const fs::path& file) {
  return Error::system(
      error, FileOperation::kFile,
      "No se puede escribir el archivo '" + file.string() + "': " + systemErrorDescription(error));
}

FileSystem& FileSystem::posix() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace kov::jet
