// EmptyDatabaseBuilder: the bytes of a new, empty database as the engine
// writes one: the header, the global usage map and the four system tables
// (SystemTables) with their usage maps, index roots and rows, written by a
// DatabaseWriter. A Jet 4 file takes 16 pages:
//   page 0 header; 1 global map; 2-5 system tdefs; 6 usage-map rows;
//   7 MSysObjects rows; 8 MSysACEs rows; 9-15 index roots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/jet/write/database_writer.h"
#include "platform/status.h"

namespace kov::jet {

struct EmptyDatabaseSettings {
  JetVersion version = JetVersion::kJet4;
  double creationDate = 0;          // Jet date (days since 1899-12-30); also masks the password
  std::u16string password;          // empty: none; at most 20 UTF-16 units
  std::uint16_t sortOrder = kSortOrderGeneral;
  std::uint16_t codePage = kCodePageWindowsLatin1;
  std::uint32_t databaseKey = 0;    // non-zero: pages encrypted with it
};

// The header of a new database with `settings`. kInvalidArgument for a
// password of more than 20 characters or with U+0000.
Result<DatabaseHeaderBuilder> newDatabaseHeader(const EmptyDatabaseSettings& settings);

class EmptyDatabaseBuilder {
 public:
  explicit EmptyDatabaseBuilder(EmptyDatabaseSettings settings) : settings_(std::move(settings)) {}

  // Writes the whole database into `file`.
  Status write(WritableFile& file) const;
  // The whole file in memory.
  Result<std::vector<std::uint8_t>> build() const;

  static constexpr PageNumber kPageCount = 16;

 private:
  EmptyDatabaseSettings settings_;
};

}  // namespace kov::jet
