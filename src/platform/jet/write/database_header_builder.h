// DatabaseHeaderBuilder: lays out the header page (page 0) of a new Jet 4
// file. Format: jet-format.md, "The header page". Integers little-endian.
//   OFFSET SIZE  MEANING
//   0x00   4     00 01 00 00
//   0x04   16    "Standard Jet DB\0"
//   0x14   1     version 0x01 (Jet 4)
//   0x18   128   block XORed with the RC4 stream of C7 DA 39 6B; decoded:
//     0x18 24    constant block 00 01 00 00 01 01 00 00 02 00 ...
//     0x3C 2     code page
//     0x3E 4     database key (0: pages not encrypted)
//     0x42 40    password: up to 20 UCS-2 characters, zero-padded, XORed with
//                le32(trunc(creation date)) repeated
//     0x6A 4     engine build
//     0x6E 2     sort order LANGID; 0x71: sort-order version
//     0x72 8     creation date (double, days since 1899-12-30)
//     0x98 4     54 06 00 00
//     0x9C 4     "4.0\0"
//   0xE00  512   commit table: 01 01, then 00 01 255 times
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

class DatabaseHeaderBuilder {
 public:
  // Jet date of the creation, which also masks the password.
  explicit DatabaseHeaderBuilder(double creationDate) : creationDate_(creationDate) {}

  void setSortOrder(std::uint16_t langId, std::uint8_t version) {
    sortOrder_ = langId;
    sortVersion_ = version;
  }
  void setCodePage(std::uint16_t codePage) { codePage_ = codePage; }
  void setEngineBuild(std::uint32_t build) { build_ = build; }
  // The database password (empty: none). kInvalidArgument when it has more
  // than 20 UTF-16 units or contains U+0000.
  Status setPassword(std::u16string password);

  // The encoded page (4096 bytes).
  std::vector<std::uint8_t> page() const;

 private:
  double creationDate_;
  std::uint16_t sortOrder_ = kSortOrderGeneral;
  std::uint8_t sortVersion_ = 0;
  std::uint16_t codePage_ = kCodePageWindowsLatin1;
  std::uint32_t build_ = writer::kJet4EngineBuild;
  std::u16string password_;
};

}  // namespace kov::jet
