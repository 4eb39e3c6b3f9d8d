// The test and benchmark database generator: a realistic Jet 3 or Jet 4
// database of about a requested size, written through the engine's
// DatabaseWriter. Three tables (Clientes, Facturas, Productos), each with a
// Long primary key and text, date, currency and memo columns, secondary
// indexes, and the relationship Facturas.ClienteId -> Clientes.Id with its
// foreign-key indexes and its row in MSysRelationships. A share of the rows
// can be deleted as Jet deletes them (left on their pages, flagged), or left
// out altogether: with the same seed and number of groups, the same database
// with only the remaining rows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/jet/format/format.h"
#include "platform/jet/write/file_system.h"
#include "platform/status.h"

namespace kov::jetgen {

enum class Deleted { kKept, kOmitted };

struct Options {
  jet::JetVersion version = jet::JetVersion::kJet4;
  std::uint64_t targetBytes = 1 << 20;  // about; the file ends up near it
  std::uint64_t groups = 0;             // when not 0: this many groups of rows, whatever the size
  double deletedShare = 0;              // 0 to 1
  Deleted deleted = Deleted::kKept;     // deleted rows kept flagged, or never written
  std::uint64_t seed = 1;
  std::string password;                 // UTF-8
  std::uint32_t databaseKey = 0;        // Jet 4: non-zero encrypts the pages
  double creationDate = 45000.5;        // fixed, so that a seed gives the same bytes
};

struct Report {
  std::uint64_t rows = 0;         // live rows in the three tables
  std::uint64_t deletedRows = 0;  // deleted rows (written or not)
  std::uint32_t pages = 0;
  std::uint64_t groups = 0;       // groups of rows written (one customer, ten invoices, two products)
};

// Writes the database into `file` (empty).
Result<Report> generate(jet::WritableFile& file, const Options& options);

}  // namespace kov::jetgen
