// PageReader: the pages of an open database as the record layers see them.
// It sits on a PageFile, decrypts pages of files that carry a database key,
// and keeps a small cache of recently read pages so that overflow rows, long
// values and map pages are not read again and again. A miss just after the
// previous one (a scan) reads a run of pages at once. Memory stays bounded:
// at most kCacheSlots pages and one run are held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/format.h"
#include "platform/jet/read/page_file.h"
#include "platform/status.h"

namespace kov::jet {

// A read page; shared so that a caller may keep it while the cache moves on.
using PageBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

class PageReader {
 public:
  // `databaseKey` 0 means pages are stored plain.
  PageReader(PageFile file, JetVersion version, std::uint32_t databaseKey);
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  // A reader of the same file with a cache of its own, for another thread.
  std::unique_ptr<PageReader> another() const {
    return std::make_unique<PageReader>(file_, version_, databaseKey_);
  }

  JetVersion version() const { return version_; }
  bool isJet4() const { return version_ == JetVersion::kJet4; }
  std::uint32_t pageSize() const { return file_.pageSize(); }
  PageNumber pageCount() const { return file_.pageCount(); }
  std::uint64_t fileSize() const { return file_.fileSize(); }

  // Page n, decrypted. The fault kPageOutsideFile when n lies outside the file.
  Result<PageBuffer> read(PageNumber n) const;
  // Page n when its first byte is `type`; the fault kWrongPageType otherwise.
  Result<PageBuffer> readTyped(PageNumber n, std::uint8_t type) const;
  // Pages read from the file so far (a page read again once it has left the
  // cache counts again): how far a pass over the file has come.
  std::uint64_t pagesRead() const { return pagesRead_; }

 private:
  static constexpr std::size_t kCacheSlots = 64;
  static constexpr std::size_t kStreams = 4;
  static constexpr PageNumber kRunPages = 32;
  // How far past a stream's previous miss a read still counts as its scan.
  static constexpr PageNumber kScanGap = 2;
  struct Slot {
    PageNumber page = 0;
    std::shared_ptr<std::vector<std::uint8_t>> buffer;
    std::uint64_t lastUse = 0;
  };
  // One scan: its last miss and the run of pages read for it.
  struct Stream {
    std::vector<std::uint8_t> run;  // pages [start, start + pages), as stored
    PageNumber start = 0;
    PageNumber pages = 0;
    std::uint32_t used = 0;  // pages of the run handed out, a bit each
    PageNumber lastMiss = 0;
    std::uint64_t lastUse = 0;
    bool contains(PageNumber n) const { return n >= start && n - start < pages; }
  };

  // Fills `out` with page n as stored, from a run when a scan covers it.
  Status fetch(PageNumber n, std::vector<std::uint8_t>& out) const;
  // Gives up the run of `s`, learning from how much of it was read.
  void retire(Stream& s) const;

  PageFile file_;
  JetVersion version_;
  std::uint32_t databaseKey_;
  mutable std::vector<Slot> cache_;
  mutable std::size_t lastSlot_ = 0;  // the slot of the page read last
  mutable std::uint64_t clock_ = 0;
  mutable std::uint64_t pagesRead_ = 0;
  mutable std::vector<Stream> streams_;
  // The length of the next run: shorter while runs are read in small part
  // (a table whose pages lie among other tables'), longer while they are
  // read through.
  mutable PageNumber runPages_ = kRunPages;
};

}  // namespace kov::jet
