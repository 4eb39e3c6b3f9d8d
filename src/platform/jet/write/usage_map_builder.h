// UsageMapBuilder: lays out one inline usage-map row, the set of pages a table, an index or a
// long-value column owns (or the file's free pages). Format notes: docs/jet-format-notes.md, "Usage
// maps". Integers little-endian.
//   OFFSET SIZE  MEANING
//   0      1     0x00: inline map
//   1      4     start page S
//   5      64/128 bitmap (Jet 4 / Jet 3): bit k (low bit first, byte by byte)
//                set = page S + k in the set
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

class UsageMapBuilder {
 public:
  // An inline map of 64 (Jet 4) or 128 (Jet 3) bitmap bytes starting at
  // `startPage`, empty.
  explicit UsageMapBuilder(PageNumber startPage = 0, JetVersion version = JetVersion::kJet4);
  // Bitmap bytes of an inline map row as the engine creates it.
  static std::size_t bitmapLength(JetVersion version) {
    return version == JetVersion::kJet4 ? 64 : 128;
  }

  // Puts `page` in the set. kInvalidArgument when the bitmap does not reach it.
  Status add(PageNumber page);
  // Puts every page from `first` up to the end of the bitmap in the set.
  void addFrom(PageNumber first);

  // First page the bitmap cannot hold.
  PageNumber endPage() const;
  // The finished row (69 or 133 bytes).
  std::vector<std::uint8_t> row() const { return row_; }

 private:
  PageNumber start_;
  std::vector<std::uint8_t> row_;
};

}  // namespace kov::jet
