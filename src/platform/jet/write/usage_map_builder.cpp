/*
 * Lays out one inline usage-map row. The constructor writes the inline marker and the start page
 * into a zeroed row; add and addFrom then set bitmap bits for pages from the start up to endPage.
 */
#include "platform/jet/write/usage_map_builder.h"

#include "platform/jet/format/bytes.h"

namespace kov::jet {

UsageMapBuilder::UsageMapBuilder(PageNumber startPage, JetVersion version)
    : start_(startPage), row_(usage_map::kInlineBitmapOffset + bitmapLength(version), 0) {
  row_[0] = usage_map::kInline;
  putU32(row_, usage_map::kInlineStartOffset, startPage);
}

PageNumber UsageMapBuilder::endPage() const {
  // Each bitmap byte covers eight pages: with Jet 4's 64 bytes and start 100, endPage is 100 + 64
  // * 8 = 612.
  return start_ + static_cast<PageNumber>((row_.size() - usage_map::kInlineBitmapOffset) * 8);
}

Status UsageMapBuilder::add(PageNumber page) {
  if (page < start_ || page >= endPage()) {
    return Error(ErrorCode::kInvalidArgument,
                         "La página " + std::to_string(page) + " queda fuera del mapa de uso");
  }
  const PageNumber bit = page - start_;
  row_[usage_map::kInlineBitmapOffset + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  return Status::OK();
}

void UsageMapBuilder::addFrom(PageNumber first) {
  // Pages before start_ are skipped, so add's status can be ignored here.
  for (PageNumber p = first < start_ ? start_ : first; p < endPage(); ++p) (void)add(p);
}

}  // namespace kov::jet
