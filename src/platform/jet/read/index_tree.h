// IndexTree: walks a physical index's B-tree from its root and visits every leaf entry in key
// order. Format notes: docs/jet-format-notes.md, "Index pages".
//   FIELD        JET 3  JET 4  SIZE
//   type         0      0      1     0x03 node, 0x04 leaf
//   free space   2      2      2
//   owner tdef   4      4      4
//   prev, next   8, 12  12, 16 4     siblings on the same level
//   tail         16     20     4     node pages: the last child
//   prefix len   20     24     1/2   bytes every entry after the first shares with it
//   entry mask   22     27     -     bit p set: an entry ends p bytes after the first
//   entries      248    480    -     packed
// Leaf entry: [key][page: 3 BIG-endian][row: 1]; node entry adds [child: 4 BE].
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/fault.h"
#include "platform/jet/format/format.h"
#include "platform/jet/read/page_reader.h"
#include "platform/jet/read/table_definition.h"
#include "platform/status.h"

namespace kov::jet {

struct IndexEntry {
  std::vector<std::uint8_t> key;
  PageNumber page = kNoPage;  // the table row the entry names
  unsigned row = 0;
  PageNumber leaf = kNoPage;  // the leaf page holding the entry
};

// Compares entries by key bytes (unsigned, a prefix first), then page, then row.
int compareIndexEntries(const IndexEntry& a, const IndexEntry& b);

class IndexTree {
 public:
  // Visits every leaf entry of the tree rooted at `index.root`, in tree order.
  // `pageVisitor` (may be empty) sees every index page reached. Structural
  // faults that make the rest unreadable (a page that is not an index page,
  // a loop, entries that leave the page) end the walk with kCorrupt; softer
  // faults (a node entry that differs from its child's last entry, a broken
  // leaf chain, stored free space that disagrees) go to `problems`.
  static Status walk(const PageReader& reader, const PhysicalIndex& index, PageNumber ownerTable,
                     const std::function<void(const IndexEntry&)>& entryVisitor,
                     const std::function<void(PageNumber)>& pageVisitor,
                     std::vector<Fault>* problems);
};

// Deepest tree walked before the walk gives up.
inline constexpr int kMaxIndexDepth = 32;

}  // namespace kov::jet
