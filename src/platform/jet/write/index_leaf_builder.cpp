/*
 * Builds one Jet 4 index leaf page from entries added in any order. add only stores the key bytes
 * and the row pointer. sorted makes an ordered copy, and both distinctKeys and page work on that
 * copy, so the stored entries never change. page does not split across pages: it rejects exact
 * duplicates, and it rejects entries that overflow the single page.
 */
#include "platform/jet/write/index_leaf_builder.h"

#include <algorithm>
#include <tuple>

#include "platform/jet/format/bytes.h"

namespace kov::jet {
namespace {

constexpr const index_page::Layout& L = index_page::kJet4;

}  // namespace

void IndexLeafBuilder::add(std::vector<std::uint8_t> key, std::uint32_t rowPointer) {
  entries_.push_back({std::move(key), rowPointer});
}

std::vector<IndexLeafBuilder::Entry> IndexLeafBuilder::sorted() const {
  std::vector<Entry> e = entries_;
  // (page, row) order equals the order of the row pointer as a number.
  std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) {
    // Vector comparison is lexicographic over unsigned bytes, so a key that is a prefix of another
    // sorts first. Equal keys fall back to the pointer: page 5 row 2 (0x502) comes before page 6
    // row 0 (0x600).
    return std::tie(a.key, a.rowPointer) < std::tie(b.key, b.rowPointer);
  });
  return e;
}

std::uint32_t IndexLeafBuilder::distinctKeys() const {
  const auto e = sorted();
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    // After sorting, equal keys are adjacent, so counting the changes from the previous entry
    // gives the distinct count; no entries gives 0.
    if (i == 0 || e[i].key != e[i - 1].key) ++n;
  }
  return n;
}

Result<std::vector<std::uint8_t>> IndexLeafBuilder::page() const {
  const auto e = sorted();
  std::vector<std::uint8_t> p(kJet4PageSize, 0);
  p[0] = page_type::kIndexLeaf;
  p[1] = kPageInUseByte;
  putU32(p, index_page::kOwnerOffset, owner_);
  std::size_t used = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (i > 0 && e[i].key == e[i - 1].key && e[i].rowPointer == e[i - 1].rowPointer) {
      return Status::error(Status::Code::kInvalidArgument, "Entrada de índice repetida");
    }
    const std::size_t length = e[i].key.size() + 4;
    if (used + length > writer::kJet4IndexPageCapacity) {
      return Status::error(Status::Code::kInvalidArgument,
                           "Las entradas del índice no caben en una página");
    }
    const std::size_t at = L.firstEntry + used;
    putBytes(p, at, e[i].key);
    putBe24(p, at + e[i].key.size(), rowPointerPage(e[i].rowPointer));
    p[at + e[i].key.size() + 3] = static_cast<std::uint8_t>(rowPointerRow(e[i].rowPointer));
    used += length;
    // Marks where this entry ends. A 6-byte key makes a 10-byte entry, so the first entry sets bit
    // 2 of mask byte 1 (10 / 8 = 1, 10 % 8 = 2).
    p[L.mask + used / 8] |= static_cast<std::uint8_t>(1u << (used % 8));
  }
  putU16(p, index_page::kFreeSpaceOffset,
         static_cast<std::uint16_t>(writer::kJet4IndexPageCapacity - used));
  return p;
}

}  // namespace kov::jet
