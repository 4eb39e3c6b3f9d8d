// UsageMap: a set of pages stored in a row of a data page: the pages a table or index owns, the
// pages with free space, the file's free pages (page 1, row 0). Format notes:
// docs/jet-format-notes.md, "Usage maps". Integers are little-endian.
//   Inline map (kind 0x00)
//     OFFSET SIZE  MEANING
//     0      1     0x00
//     1      4     first page S the bitmap covers
//     5      ...   bit k (low bit first) set: page S + k is in the set
//   Reference map (kind 0x01)
//     0      1     0x01
//     1+4i   4     bitmap page i (type 0x05, 0 = none); it covers pages
//                  i*B ... (i+1)*B-1, B = (page size - 4) * 8, from its byte 4
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/format.h"
#include "platform/jet/read/page_reader.h"
#include "platform/status.h"

namespace kov::jet {

class UsageMap {
 public:
  // Reads the map held in row `rowPointer`. kCorrupt when the pointer names no
  // row, the kind is unknown, or a referenced bitmap page is not of type 0x05.
  static Result<UsageMap> read(const PageReader& reader, std::uint32_t rowPointer);
  // Decodes a map row already read (`where` names its page for messages).
  static Result<UsageMap> parse(const PageReader& reader, Bytes row, PageNumber where);

  std::uint8_t kind() const { return kind_; }
  // Pages of the set that lie inside the file, ascending.
  const std::vector<PageNumber>& pages() const { return pages_; }
  // How many pages of the set lie beyond the end of the file.
  std::uint64_t pagesBeyondFile() const { return beyondFile_; }
  // Bitmap pages a reference map uses (inside the file), in order.
  const std::vector<PageNumber>& bitmapPages() const { return bitmapPages_; }
  bool contains(PageNumber page) const;

 private:
  void addBits(Bytes bitmap, std::uint64_t firstPage, PageNumber pageCount);

  std::uint8_t kind_ = usage_map::kInline;
  std::vector<PageNumber> pages_;
  std::vector<PageNumber> bitmapPages_;
  std::uint64_t beyondFile_ = 0;
};

}  // namespace kov::jet
