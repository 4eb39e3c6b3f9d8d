// IndexPageBuilder: lays out one Jet 3 or Jet 4 index page, a leaf (type
// 0x04) or a node (type 0x03), from entries already in order. Format:
// docs/jet-format-notes.md, "Index pages". Integers are little-endian except inside
// entries, which are big-endian.
//   FIELD        JET 3  JET 4  SIZE
//   type, 0x01   0      0      2
//   free space   2      2      2     page size - first entry offset - bytes of entries
//   owner tdef   4      4      4
//   prev, next   8, 12  12, 16 4     pages on the same level, 0 at the ends
//   tail         16     20     4     node pages: the last child
//   prefix       20     24     1/2   0: entries are stored whole
//   level        21     26     1     0 on leaves, height above the leaves on nodes
//   entry mask   22     27     -     bit p set: an entry ends p bytes after the first
//   entries      248    480    -     leaf: [key][page: 3][row: 1]; node: + [child: 4]
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/format.h"

namespace kov::jet {

class IndexPageBuilder {
 public:
  IndexPageBuilder(JetVersion version, PageNumber owner, std::uint8_t level);

  // Bytes of entries a page holds: 1800 (Jet 3) or 3616 (Jet 4).
  static std::size_t capacity(JetVersion version);

  // True when an entry of `length` bytes still fits.
  bool fits(std::size_t length) const { return used_ + length <= capacity_; }
  // Appends an entry. Requires: fits(entry.size()).
  void add(Bytes entry);
  std::size_t entryCount() const { return count_; }
  void setLinks(PageNumber prev, PageNumber next, PageNumber tail);

  const std::vector<std::uint8_t>& page();

 private:
  const index_page::Layout* L_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::size_t count_ = 0;
  std::vector<std::uint8_t> page_;
};

// Appends the data pointer of an index entry: page (3 bytes) and row, big-endian.
void appendEntryPointer(std::vector<std::uint8_t>& out, std::uint32_t rowPointer);

}  // namespace kov::jet
