#include "platform/jet/read/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/jet/fault.h"

namespace kov::jet {

Error systemError(int err, FileOperation operation, const std::string& what) {
  return Error::system(err, operation, what + ": " + systemErrorDescription(err));
}

Result<int> openReadOnlyDescriptor(const std::filesystem::path& path) {
  // Without O_NONBLOCK a FIFO would block here until a writer appears.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
      return Error::system(err, FileOperation::kFile,
                           "No se encuentra el archivo '" + path.string() + "'");
    return systemError(err, FileOperation::kFile, "No se puede abrir '" + path.string() + "'");
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return systemError(err, FileOperation::kFile, "No se puede abrir '" + path.string() + "'");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::runtime(kErrPathFileAccess, "No es un archivo normal: '" + path.string() + "'");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

PageFile::PageFile(int fd, bool owns, std::uint32_t pageSize, std::uint64_t fileSize)
    : fd_(fd), owns_(owns), pageSize_(pageSize), fileSize_(fileSize),
      pageCount_(static_cast<PageNumber>(fileSize / pageSize)) {}

Result<PageFile> PageFile::open(const std::filesystem::path& path, std::uint32_t pageSize) {
  Result<int> fd = openReadOnlyDescriptor(path);
  if (!fd) return fd.error();
  return fromDescriptor(*fd, pageSize, true);
}

Result<PageFile> PageFile::fromDescriptor(int fd, std::uint32_t pageSize, bool takeOwnership) {
  if (pageSize != kJet3PageSize && pageSize != kJet4PageSize) {
    if (takeOwnership && fd >= 0) ::close(fd);
    return Error(ErrorCode::kInvalidArgument, "Tamaño de página no válido");
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    if (takeOwnership && fd >= 0) ::close(fd);
    return systemError(err, FileOperation::kFile, "No se puede leer la base de datos");
  }
  if (!S_ISREG(st.st_mode)) {
    if (takeOwnership && fd >= 0) ::close(fd);
    return Error::runtime(kErrPathFileAccess, "La base de datos no es un archivo normal");
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size / pageSize > kMaxPages) {
    if (takeOwnership && fd >= 0) ::close(fd);
    return fault(FaultKind::kFileTooLarge, 0, size / pageSize);
  }
  return PageFile(fd, takeOwnership, pageSize, size);
}

PageFile::PageFile(PageFile&& other) noexcept
    : fd_(other.fd_), owns_(other.owns_), pageSize_(other.pageSize_),
      fileSize_(other.fileSize_), pageCount_(other.pageCount_) {
  other.fd_ = -1;
  other.owns_ = false;
}

PageFile& PageFile::operator=(PageFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    owns_ = other.owns_;
    pageSize_ = other.pageSize_;
    fileSize_ = other.fileSize_;
    pageCount_ = other.pageCount_;
    other.fd_ = -1;
    other.owns_ = false;
  }
  return *this;
}

PageFile::~PageFile() { close(); }

void PageFile::close() {
  if (owns_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owns_ = false;
}

Status PageFile::readPage(PageNumber n, std::span<std::uint8_t> out) const {
  if (out.size() != pageSize_)
    return Error(ErrorCode::kInvalidArgument, "Búfer de página de tamaño erróneo");
  return readPages(n, out);
}

Status PageFile::readPages(PageNumber first, std::span<std::uint8_t> out) const {
  if (out.empty() || out.size() % pageSize_ != 0)
    return Error(ErrorCode::kInvalidArgument, "Búfer de página de tamaño erróneo");
  const std::uint64_t count = out.size() / pageSize_;
  if (first >= pageCount_) return fault(FaultKind::kPageOutsideFile, first, first, pageCount_);
  if (count > pageCount_ - first)
    return fault(FaultKind::kPageOutsideFile, pageCount_, pageCount_, pageCount_);
  std::size_t done = 0;
  const off_t base = static_cast<off_t>(static_cast<std::uint64_t>(first) * pageSize_);
  while (done < out.size()) {
    ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                          base + static_cast<off_t>(done));
    const PageNumber at = first + static_cast<PageNumber>(done / pageSize_);
    if (got < 0) {
      if (errno == EINTR) continue;
      return systemError(errno, FileOperation::kFile, "Error al leer la página " + std::to_string(at));
    }
    if (got == 0) {  // the file shrank since it was opened: its pages now
      struct stat st {};
      const std::uint64_t now =
          ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) / pageSize_ : at;
      return fault(FaultKind::kPageOutsideFile, at, at, now);
    }
    done += static_cast<std::size_t>(got);
  }
  return Status::ok();
}

Result<std::vector<std::uint8_t>> PageFile::readPage(PageNumber n) const {
  std::vector<std::uint8_t> page(pageSize_);
  Status s = readPage(n, std::span<std::uint8_t>(page));
  if (!s) return std::move(s).error();
  return page;
}

}  // namespace kov::jet
