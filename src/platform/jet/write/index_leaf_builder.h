// IndexLeafBuilder: lays out a Jet 4 index leaf page (type 0x04) holding all
// the entries of a small index, which is then its root (no prev, next or
// tail page). Format: jet-format.md, "Index pages". Integers are
// little-endian except the row pointers inside entries, which are big-endian.
//   OFFSET SIZE  MEANING
//   0      1     0x04
//   1      1     0x01
//   2      2     free space: 4096 - 480 - bytes of all entries (3616 when empty)
//   4      4     tdef page of the owning table
//   8      16    0 (unused, prev, next, tail)
//   24     2     shared prefix length: 0, entries are stored whole
//   26     1     0 (level)
//   27     453   entry-end mask: bit p set when an entry ends p bytes after 480
//   480    ...   entries: [key][page: 3 bytes big-endian][row: 1]
// Entries are sorted by key bytes (unsigned), then page, then row.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

class IndexLeafBuilder {
 public:
  explicit IndexLeafBuilder(PageNumber owner) : owner_(owner) {}

  // Adds an entry for the row at `rowPointer` (page << 8 | row).
  void add(std::vector<std::uint8_t> key, std::uint32_t rowPointer);

  // Number of distinct keys among the entries (the index statistics).
  std::uint32_t distinctKeys() const;
  // The page with the entries sorted. kInvalidArgument when two entries are
  // equal or they do not fit on one page.
  Result<std::vector<std::uint8_t>> page() const;

 private:
  struct Entry {
    std::vector<std::uint8_t> key;
    std::uint32_t rowPointer;
  };
  std::vector<Entry> sorted() const;

  PageNumber owner_;
  std::vector<Entry> entries_;
};

}  // namespace kov::jet
