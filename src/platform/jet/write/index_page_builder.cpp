/*
 * Builds one index page of either version step by step. The constructor writes the type, the
 * in-use byte, the owner and the level. add appends entries already encoded and in order, marking
 * each end in the mask, and setLinks fills the sibling and tail pointers. page stamps the free
 * space last, so it counts every add made before it.
 */
#include "platform/jet/write/index_page_builder.h"

#include <cstring>

namespace kov::jet {

IndexPageBuilder::IndexPageBuilder(JetVersion version, PageNumber owner, std::uint8_t level)
    : L_(version == JetVersion::kJet4 ? &index_page::kJet4 : &index_page::kJet3),
      capacity_(capacity(version)),
      page_(version == JetVersion::kJet4 ? kJet4PageSize : kJet3PageSize, 0) {
  page_[0] = level == 0 ? page_type::kIndexLeaf : page_type::kIndexNode;
  page_[1] = kPageInUseByte;
  putU32(page_, index_page::kOwnerOffset, owner);
  // The level byte follows the prefix-length field, which is 1 byte on Jet 3 and 2 on Jet 4, so
  // its offset comes from the layout.
  page_[L_->prefix + L_->prefixSize] = level;
}

std::size_t IndexPageBuilder::capacity(JetVersion version) {
  return version == JetVersion::kJet4 ? kJet4PageSize - index_page::kJet4.firstEntry
                                      : kJet3PageSize - index_page::kJet3.firstEntry;
}

void IndexPageBuilder::add(Bytes entry) {
  std::memcpy(page_.data() + L_->firstEntry + used_, entry.data(), entry.size());
  used_ += entry.size();
  ++count_;
  page_[L_->mask + used_ / 8] |= static_cast<std::uint8_t>(1u << (used_ % 8));
}

void IndexPageBuilder::setLinks(PageNumber prev, PageNumber next, PageNumber tail) {
  putU32(page_, L_->prev, prev);
  putU32(page_, L_->next, next);
  putU32(page_, L_->tail, tail);
}

const std::vector<std::uint8_t>& IndexPageBuilder::page() {
  putU16(page_, index_page::kFreeSpaceOffset, static_cast<std::uint16_t>(capacity_ - used_));
  return page_;
}

void appendEntryPointer(std::vector<std::uint8_t>& out, std::uint32_t rowPointer) {
  const std::uint32_t page = rowPointerPage(rowPointer);
  out.push_back(static_cast<std::uint8_t>(page >> 16));
  out.push_back(static_cast<std::uint8_t>(page >> 8));
  out.push_back(static_cast<std::uint8_t>(page));
  out.push_back(static_cast<std::uint8_t>(rowPointerRow(rowPointer)));
}

}  // namespace kov::jet
