// PageFile: a database file seen as numbered fixed-size pages, read-only.
// It knows the page size, the page count and how to fetch page N; it never
// looks inside a page. Page n starts at byte n * pageSize.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/jet/write/file_system.h"
#include "platform/status.h"

namespace kov::jet {

// Opens `path` for reading, without blocking on special files, and accepts
// only a regular file. Fails with 53 when it does not exist, 75 when it cannot
// be opened or is not a regular file. The caller owns the descriptor.
Result<int> openReadOnlyDescriptor(const std::filesystem::path& path);

// A failure of the system call behind `what` (errno `err`, kept as the
// system error), numbered and described in Spanish by the errno table.
Error systemError(int err, FileOperation operation, const std::string& what);

// Most pages a Jet file can have: a row pointer holds a 24-bit page number.
inline constexpr std::uint64_t kMaxPages = std::uint64_t{1} << 24;

class PageFile {
 public:
  // Opens `path` read-only. Fails with kNotFound (53) when it does not exist,
  // kIoError (75) when it cannot be opened or is not a regular file, and with
  // the fault kFileTooLarge when it has more than kMaxPages pages.
  // Requires: pageSize is 2048 or 4096.
  static Result<PageFile> open(const std::filesystem::path& path, std::uint32_t pageSize);
  // Reads through an already open descriptor; closes it on destruction when
  // `takeOwnership`.
  static Result<PageFile> fromDescriptor(int fd, std::uint32_t pageSize, bool takeOwnership);
  // Reads through `file` (shared with whoever else reads it).
  static Result<PageFile> over(std::shared_ptr<const ReadableFile> file, std::uint32_t pageSize);

  std::uint32_t pageSize() const { return pageSize_; }
  // Whole pages in the file; a trailing partial page does not count.
  PageNumber pageCount() const { return pageCount_; }
  std::uint64_t fileSize() const { return fileSize_; }

  // Fills `out` (exactly pageSize bytes) with page n. The fault
  // kPageOutsideFile when n is not a page of the file (or the file shrank),
  // kIoError when the read fails.
  Status readPage(PageNumber n, std::span<std::uint8_t> out) const;
  Result<std::vector<std::uint8_t>> readPage(PageNumber n) const;
  // Fills `out` (a whole number of pages) with the pages from `first` on, in
  // one read; the same faults as readPage for any page outside the file.
  Status readPages(PageNumber first, std::span<std::uint8_t> out) const;

 private:
  PageFile(std::shared_ptr<const ReadableFile> file, std::uint32_t pageSize, std::uint64_t fileSize);

  std::shared_ptr<const ReadableFile> file_;
  std::uint32_t pageSize_ = 0;
  std::uint64_t fileSize_ = 0;
  PageNumber pageCount_ = 0;
};

}  // namespace kov::jet
