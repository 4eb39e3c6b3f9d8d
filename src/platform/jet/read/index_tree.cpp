#include "platform/jet/read/index_tree.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/jet/fault.h"

namespace kov::jet {

int compareIndexEntries(const IndexEntry& a, const IndexEntry& b) {
  const std::size_t n = std::min(a.key.size(), b.key.size());
  if (n != 0) {
    const int c = std::memcmp(a.key.data(), b.key.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.key.size() != b.key.size()) return a.key.size() < b.key.size() ? -1 : 1;
  if (a.page != b.page) return a.page < b.page ? -1 : 1;
  if (a.row != b.row) return a.row < b.row ? -1 : 1;
  return 0;
}

namespace {

struct PageEntry {
  IndexEntry entry;
  PageNumber child = kNoPage;  // node pages
};

// Decodes the entries of index page n in order and gives each to `visit` as
// (whole entry bytes: key + pointer [+ child]). `full` is scratch space.
// Returns the bytes the entries take; kCorrupt-kind faults when an entry
// leaves the page or the shared prefix is longer than the first entry.
template <typename Visit>
Result<std::size_t> decodeEntries(PageNumber n, Bytes page, const index_page::Layout& L,
                                  std::vector<std::uint8_t>& full, Visit&& visit) {
  const std::size_t size = page.size();
  const std::size_t prefix = L.prefixSize == 1 ? page[L.prefix] : le16(page.data() + L.prefix);
  std::size_t start = L.firstEntry;
  std::size_t used = 0;
  bool haveFirst = false;
  Bytes first;
  for (std::size_t byte = L.mask; byte < L.firstEntry; ++byte) {
    const std::uint8_t bits = page[byte];
    if (bits == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if (!((bits >> bit) & 1)) continue;
      const std::size_t end = L.firstEntry + (byte - L.mask) * 8 + static_cast<std::size_t>(bit);
      if (end > size || end <= start) return fault(FaultKind::kIndexEntryOutsidePage, n, end);
      Bytes stored(page.data() + start, end - start);
      if (!haveFirst) {
        if (stored.size() < prefix) return fault(FaultKind::kIndexPrefixTooLong, n, prefix);
        first = stored;
        haveFirst = true;
        full.assign(stored.begin(), stored.end());
      } else {
        full.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(prefix));
        full.insert(full.end(), stored.begin(), stored.end());
      }
      KOV_RETURN_IF_ERROR(visit(Bytes(full)));
      used += end - start;
      start = end;
    }
  }
  return used;
}

// Splits whole entry bytes into `e` (key, row) and returns the child of a
// node entry; the fault kIndexEntryTooShort when the pointers do not fit.
Result<PageNumber> splitEntry(PageNumber n, Bytes full, bool node, IndexEntry& e) {
  const std::size_t tailBytes = node ? 8 : 4;
  if (full.size() < tailBytes) return fault(FaultKind::kIndexEntryTooShort, n, full.size());
  const std::size_t keyLen = full.size() - tailBytes;
  e.page = be24(full.data() + keyLen);
  e.row = full[keyLen + 3];
  e.leaf = n;
  e.key.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(keyLen));
  return node ? be32(full.data() + keyLen + 4) : kNoPage;
}

struct Walker {
  const PageReader& reader;
  PageNumber owner;
  const std::function<void(const IndexEntry&)>& visit;
  const std::function<void(PageNumber)>& visitPage;
  std::vector<Fault>* problems;
  const index_page::Layout& L;
  std::unordered_set<PageNumber> seen;
  struct Leaf {
    PageNumber page, prev, next;
  };
  std::vector<Leaf> leaves;
  std::vector<std::uint8_t> full;  // scratch for one entry
  IndexEntry current;              // the leaf entry being visited

  void problem(PageNumber page, FaultKind kind, std::uint64_t a = 0, std::uint64_t b = 0) {
    if (problems) problems->push_back(Fault{kind, page, {}, a, b, {}});
  }

  void checkFreeSpace(PageNumber n, Bytes page, std::size_t used) {
    const std::size_t stored = le16(page.data() + index_page::kFreeSpaceOffset);
    const std::size_t computed = page.size() - L.firstEntry - used;
    if (stored != computed) problem(n, FaultKind::kFreeSpaceMismatch, stored, computed);
  }

  // Walks the subtree at n; `last` receives its last leaf entry.
  Status walk(PageNumber n, int depth, IndexEntry* last, bool& haveLast) {
    if (depth > kMaxIndexDepth) return fault(FaultKind::kChainTooLong, n, kMaxIndexDepth);
    if (n == kNoPage || n >= reader.pageCount())
      return fault(FaultKind::kPageOutsideFile, n, n, reader.pageCount());
    if (!seen.insert(n).second)
      return fault(FaultKind::kChainLoop, n, n);
    auto buffer = reader.read(n);
    if (!buffer.ok()) return buffer.error();
    const PageBuffer holder = *buffer;
    const Bytes page(*holder);
    const std::uint8_t type = page[0];
    if (type != page_type::kIndexNode && type != page_type::kIndexLeaf)
      return fault(FaultKind::kWrongPageType, n, page_type::kIndexLeaf, type);
    if (visitPage) visitPage(n);
    if (le32(page.data() + index_page::kOwnerOffset) != owner)
      problem(n, FaultKind::kIndexOwner, le32(page.data() + index_page::kOwnerOffset));
    haveLast = false;
    if (type == page_type::kIndexLeaf) {
      leaves.push_back({n, le32(page.data() + L.prev), le32(page.data() + L.next)});
      bool any = false;
      auto used = decodeEntries(n, page, L, full, [&](Bytes entry) -> Status {
        auto child = splitEntry(n, entry, false, current);
        if (!child.ok()) return child.error();
        visit(current);
        any = true;
        return Status::OK();
      });
      if (!used.ok()) return used.error();
      checkFreeSpace(n, page, *used);
      if (any && last) {
        *last = current;
        haveLast = true;
      }
      return Status::OK();
    }
    std::vector<PageEntry> list;
    auto used = decodeEntries(n, page, L, full, [&](Bytes entry) -> Status {
      PageEntry e;
      auto child = splitEntry(n, entry, true, e.entry);
      if (!child.ok()) return child.error();
      e.child = *child;
      list.push_back(std::move(e));
      return Status::OK();
    });
    if (!used.ok()) return used.error();
    checkFreeSpace(n, page, *used);
    IndexEntry childLast;
    for (const auto& e : list) {
      bool have = false;
      KOV_RETURN_IF_ERROR(walk(e.child, depth + 1, &childLast, have));
      if (!have || compareIndexEntries(childLast, e.entry) != 0)
        problem(n, FaultKind::kIndexNodeMismatch, e.child);
      if (have && last) {
        *last = childLast;
        haveLast = true;
      }
    }
    const PageNumber tail = le32(page.data() + L.tail);
    if (tail != kNoPage) {
      bool have = false;
      KOV_RETURN_IF_ERROR(walk(tail, depth + 1, &childLast, have));
      if (have && last) {
        *last = childLast;
        haveLast = true;
      }
    }
    return Status::OK();
  }
};

}  // namespace

Status IndexTree::walk(const PageReader& reader, const PhysicalIndex& index,
                       PageNumber ownerTable,
                       const std::function<void(const IndexEntry&)>& entryVisitor,
                       const std::function<void(PageNumber)>& pageVisitor,
                       std::vector<Fault>* problems) {
  Walker w{reader, ownerTable, entryVisitor, pageVisitor, problems,
           reader.isJet4() ? index_page::kJet4 : index_page::kJet3, {}, {}, {}, {}};
  IndexEntry last;
  bool haveLast = false;
  KOV_RETURN_IF_ERROR(w.walk(index.root, 0, &last, haveLast));
  for (std::size_t i = 0; i < w.leaves.size(); ++i) {
    const PageNumber wantPrev = i == 0 ? kNoPage : w.leaves[i - 1].page;
    const PageNumber wantNext = i + 1 == w.leaves.size() ? kNoPage : w.leaves[i + 1].page;
    if (w.leaves[i].prev != wantPrev || w.leaves[i].next != wantNext)
      w.problem(w.leaves[i].page, FaultKind::kIndexLeafChain);
  }
  return Status::OK();
}

}  // namespace kov::jet
