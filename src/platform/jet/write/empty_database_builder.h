// EmptyDatabaseBuilder: the bytes of a new, empty Jet 4 database as the
// engine writes one: the header, the global usage map, the four system
// tables (MSysObjects, MSysACEs, MSysQueries, MSysRelationships) with their
// usage maps, index roots and rows, and nothing else. Layout: jet-format.md,
// "An empty Jet 4 database as the engine writes it" (the 16-page plan):
//   page 0 header; 1 global map; 2-5 system tdefs; 6 usage-map rows;
//   7-13 index roots; 14 MSysObjects rows; 15 MSysACEs rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

struct EmptyDatabaseSettings {
  double creationDate = 0;          // Jet date (days since 1899-12-30); also masks the password
  std::u16string password;          // empty: none; at most 20 UTF-16 units
  std::uint16_t sortOrder = kSortOrderGeneral;
  std::uint16_t codePage = kCodePageWindowsLatin1;
};

class EmptyDatabaseBuilder {
 public:
  explicit EmptyDatabaseBuilder(EmptyDatabaseSettings settings) : settings_(std::move(settings)) {}

  // The whole file (16 pages of 4096 bytes). kInvalidArgument for a password
  // of more than 20 characters or with U+0000.
  Result<std::vector<std::uint8_t>> build() const;

  static constexpr PageNumber kPageCount = 16;

 private:
  EmptyDatabaseSettings settings_;
};

}  // namespace kov::jet
