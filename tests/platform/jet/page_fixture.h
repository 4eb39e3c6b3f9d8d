// Small hand-built Jet 4 files for the record-layer tests: data pages laid
// out row by row, written as pages of a temporary file.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/format.h"
#include "platform/jet/read/page_file.h"
#include "platform/jet/read/page_reader.h"
#include "test_env.h"

namespace kov::jet::test_pages {

using Page = std::vector<std::uint8_t>;

// A Jet 4 data page: rows placed from the end downwards, row 0 last.
// `flags[i]` is or-ed into row i's table entry (0x4000 lookup, 0x8000 deleted).
inline Page dataPage(std::uint32_t owner, const std::vector<Page>& rows,
                     const std::vector<std::uint16_t>& flags = {}) {
  Page p(kJet4PageSize, 0);
  p[0] = page_type::kData;
  p[1] = 0x01;
  putU32(p, data_page::kOwnerOffset, owner);
  putU16(p, data_page::kJet4RowCountOffset, static_cast<std::uint16_t>(rows.size()));
  std::size_t end = kJet4PageSize;
  std::size_t used = data_page::kJet4RowTableOffset + 2 * rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t start = end - rows[i].size();
    putBytes(p, start, rows[i]);
    const std::uint16_t f = i < flags.size() ? flags[i] : 0;
    putU16(p, data_page::kJet4RowTableOffset + 2 * i, static_cast<std::uint16_t>(start | f));
    used += rows[i].size();
    end = start;
  }
  putU16(p, data_page::kFreeSpaceOffset, static_cast<std::uint16_t>(kJet4PageSize - used));
  return p;
}

// A file of `count` pages (zero unless given) opened through a PageReader.
class PagesFile {
 public:
  PagesFile(PageNumber count, const std::map<PageNumber, Page>& pages) {
    path_ = dir_.path() / "pages.mdb";
    std::ofstream out(path_, std::ios::binary);
    for (PageNumber n = 0; n < count; ++n) {
      auto it = pages.find(n);
      Page p = it == pages.end() ? Page(kJet4PageSize, 0) : it->second;
      out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
    }
    out.close();
    auto file = PageFile::open(path_, kJet4PageSize);
    reader_ = std::make_unique<PageReader>(std::move(file.value()), JetVersion::kJet4, 0);
  }
  const PageReader& reader() const { return *reader_; }

 private:
  kov::test::TempDir dir_;
  std::filesystem::path path_;
  std::unique_ptr<PageReader> reader_;
};

}  // namespace kov::jet::test_pages
