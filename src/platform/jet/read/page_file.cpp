#include "platform/jet/read/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace kov::jet {

Result<int> openReadOnlyDescriptor(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR)
    return Error::system(err, FileOperation::kFile, "No se encuentra el archivo " + path.string());
  return Error::system(err, FileOperation::kFile,
                       "No se puede abrir " + path.string() + ": " + systemErrorDescription(err));
}

PageFile::PageFile(int fd, bool owns, std::uint32_t pageSize, std::uint64_t fileSize)
    : fd_(fd), owns_(owns), pageSize_(pageSize), fileSize_(fileSize) {
  std::uint64_t pages = fileSize / pageSize;
  pageCount_ = pages > std::numeric_limits<PageNumber>::max()
                   ? std::numeric_limits<PageNumber>::max()
                   : static_cast<PageNumber>(pages);
}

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
  const bool statFailed = ::fstat(fd, &st) != 0;
  if (statFailed || !S_ISREG(st.st_mode)) {
    const int err = statFailed ? errno : 0;
    if (takeOwnership && fd >= 0) ::close(fd);
    if (err != 0)
      return Error::system(err, FileOperation::kFile,
                           "No es un archivo normal: " + systemErrorDescription(err));
    return Error::runtime(kErrPathFileAccess, "No es un archivo normal: tipo de archivo");
  }
  return PageFile(fd, takeOwnership, pageSize, static_cast<std::uint64_t>(st.st_size));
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
  if (n >= pageCount_)
    return Error(ErrorCode::kCorrupt,
                         "página " + std::to_string(n) + ": fuera del archivo (" +
                             std::to_string(pageCount_) + " páginas)");
  std::size_t done = 0;
  const off_t base = static_cast<off_t>(static_cast<std::uint64_t>(n) * pageSize_);
  while (done < out.size()) {
    ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                          base + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      return Error::system(err, FileOperation::kFile,
                           "Error al leer la página " + std::to_string(n) + ": " +
                               systemErrorDescription(err));
    }
    if (got == 0)
      return Error::runtime(kErrPathFileAccess, "Lectura incompleta de la página " + std::to_string(n));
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
