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

PageFile::PageFile(std::shared_ptr<const ReadableFile> file, std::uint32_t pageSize,
                   std::uint64_t fileSize)
    : file_(std::move(file)), pageSize_(pageSize), fileSize_(fileSize),
      pageCount_(static_cast<PageNumber>(fileSize / pageSize)) {}

Result<PageFile> PageFile::open(const std::filesystem::path& path, std::uint32_t pageSize) {
  Result<int> fd = openReadOnlyDescriptor(path);
  if (!fd.ok()) return fd.error();
  return fromDescriptor(*fd, pageSize, true);
}

Result<PageFile> PageFile::fromDescriptor(int fd, std::uint32_t pageSize, bool takeOwnership) {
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
  return over(descriptorReader(fd, takeOwnership), pageSize);
}

Result<PageFile> PageFile::over(std::shared_ptr<const ReadableFile> file, std::uint32_t pageSize) {
  if (pageSize != kJet3PageSize && pageSize != kJet4PageSize)
    return Error(ErrorCode::kInvalidArgument, "Tamaño de página no válido");
  auto size = file->size();
  if (!size.ok())
    return systemError(size.status().systemError(), FileOperation::kFile,
                       "No se puede leer la base de datos");
  if (*size / pageSize > kMaxPages) return fault(FaultKind::kFileTooLarge, 0, *size / pageSize);
  return PageFile(std::move(file), pageSize, *size);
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
  auto got = file_->readAt(static_cast<std::uint64_t>(first) * pageSize_, out);
  if (!got.ok())
    return systemError(got.status().systemError(), FileOperation::kFile,
                       "Error al leer la página " + std::to_string(first));
  if (*got < out.size()) {  // the file shrank since it was opened: its pages now
    const PageNumber at = first + static_cast<PageNumber>(*got / pageSize_);
    auto size = file_->size();
    const std::uint64_t now = size.ok() ? *size / pageSize_ : at;
    return fault(FaultKind::kPageOutsideFile, at, at, now);
  }
  return Status::OK();
}

Result<std::vector<std::uint8_t>> PageFile::readPage(PageNumber n) const {
  std::vector<std::uint8_t> page(pageSize_);
  Status s = readPage(n, std::span<std::uint8_t>(page));
  if (!s.ok()) return std::move(s).error();
  return page;
}

}  // namespace kov::jet
