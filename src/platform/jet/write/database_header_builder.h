// DatabaseHeaderBuilder: lays out the header page (page 0) of a new Jet 3 or
// Jet 4 file, or of a file rewritten from an existing one with its fields
// kept. Format notes: docs/jet-format-notes.md, "The header page". Integers little-endian.
//   OFFSET        SIZE     MEANING
//   0x00          4        00 01 00 00
//   0x04          16       "Standard Jet DB\0"
//   0x14          1        version: 0x00 Jet 3, 0x01 Jet 4
//   0x18          126/128  block XORed with the RC4 stream of C7 DA 39 6B; decoded:
//     0x18        24       constant block 00 01 00 00 01 01 00 00 02 00 ...
//     0x3A        2        Jet 3 sort order LANGID
//     0x3C        2        code page
//     0x3E        4        database key (0: pages not encrypted)
//     0x42        20/40    password: Jet 3 code page bytes; Jet 4 up to 20 UCS-2
//                          characters XORed with le32(trunc(creation date)) repeated
//     0x56        2        Jet 3 engine build
//     0x6A        4        Jet 4 engine build
//     0x6E        2        Jet 4 sort order LANGID; 0x71: sort-order version
//     0x72        8        Jet 4 creation date (double, days since 1899-12-30)
//     0x98        4        Jet 4: 54 06 00 00
//     0x9C        4        Jet 4: "4.0\0"
//   size - 512    512      commit table: 01 01, then 00 01 255 times
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

class DatabaseHeaderBuilder {
 public:
  // A new Jet 4 header; `creationDate` (Jet date) also masks the password.
  explicit DatabaseHeaderBuilder(double creationDate) : creationDate_(creationDate) {}
  // A new Jet 3 header.
  static DatabaseHeaderBuilder jet3();
  // The header of `page0` (as stored) with every field kept byte for byte
  // and only the commit table reset. kCorrupt when it is not a Jet 3 or
  // Jet 4 header page.
  static Result<DatabaseHeaderBuilder> preserving(Bytes page0);

  JetVersion version() const { return version_; }
  std::uint32_t pageSize() const {
    return version_ == JetVersion::kJet4 ? kJet4PageSize : kJet3PageSize;
  }
  std::uint32_t databaseKey() const { return databaseKey_; }
  std::uint16_t codePage() const { return codePage_; }

  void setSortOrder(std::uint16_t langId, std::uint8_t version) {
    sortOrder_ = langId;
    sortVersion_ = version;
  }
  void setCodePage(std::uint16_t codePage) { codePage_ = codePage; }
  void setEngineBuild(std::uint32_t build) { build_ = build; }
  // Non-zero: every page but page 0 is RC4-encrypted with le32(key ^ page).
  void setDatabaseKey(std::uint32_t key) { databaseKey_ = key; }
  // The database password (empty: none). kInvalidArgument when it has more
  // than 20 UTF-16 units or contains U+0000, or for Jet 3 when it does not
  // fit 20 bytes of the code page.
  Status setPassword(std::u16string password);

  // The encoded page (2048 or 4096 bytes).
  std::vector<std::uint8_t> page() const;

 private:
  JetVersion version_ = JetVersion::kJet4;
  double creationDate_ = 0;
  std::uint16_t sortOrder_ = kSortOrderGeneral;
  std::uint8_t sortVersion_ = 0;
  std::uint16_t codePage_ = kCodePageWindowsLatin1;
  std::uint32_t build_ = writer::kJet4EngineBuild;
  std::uint32_t databaseKey_ = 0;
  std::u16string password_;
  std::vector<std::uint8_t> kept_;  // decoded page 0 of the source, when preserving
};

}  // namespace kov::jet
