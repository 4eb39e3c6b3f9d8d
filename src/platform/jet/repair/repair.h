// repairDatabase: mends a Jet 3 / Jet 4 database in place, without guessing.
//
// The database is guarded first (ExclusiveAccess, held for the whole run): a
// database another program has open is refused before anything is read or
// written. Then it is checked. A healthy file (the check finds nothing and
// the commit table of page 0 shows no user left in it) is left as it is:
// nothing is written, not even a temporary file.
//
// What is mended (FaultKind, as the check reports it):
//   kPartialPage          bytes after the last whole page, dropped (no
//                         structure may reach them)
//   kRowCountAboveRows    the table's row count, counted again
//   kFreeSpaceMismatch    a data page's free space, computed again
//   kForeignPageInMap     a table's owned map listing a page that is free or
//                         another table's (that table's map lists it too)
//   kPageNotInMap         an index or long-value page missing from its map;
//                         a table's data page missing from its owned map,
//                         when the table's index entries point into it
//   kUsedPageMarkedFree   the global map of free pages
//   kIndexEntryNoRow      an index entry naming a deleted or absent row of a
//                         data page of its table, dropped
//   kIndexMissingRow      a live row missing from an index, given the key the
//                         engine's key encoder builds from the row
//   kSuspectCommitTable   the commit table, reset to the fresh pattern (the
//                         guard proves nobody has the file open)
// Everything else (an unreadable page, a broken long-value chain, a
// definition that does not parse, catalog damage, an index whose missing key
// cannot be built, a data page of the table that nothing vouches for, ...)
// is refused: the result names the fault and the table, the file keeps its
// bytes.
//
// The mended file is written by the maintenance copy of a compaction
// (copy_pipeline.h): the rows read from the table's data pages (owned map,
// plus the pages its index entries confirm), the index entries that name
// live rows with their key bytes kept, keys built for the rows the indexes
// lack; header fields, password and database key kept, the commit table
// fresh. The copy is written beside the database as an unnamed file, given
// the database's owner, group and permissions, verified as a compaction is,
// checked clean, and renamed over the database only if nobody wrote the
// database meanwhile. A read-only database, or one with other names (hard
// links), is not replaced. So a repaired file is also compacted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/jet/compact/maintenance_result.h"
#include "platform/jet/fault.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/write/file_system.h"
#include "platform/status.h"

namespace kov::jet {

struct RepairOptions {
  // Told (pages done, pages total) as the work goes; total is three times the
  // page count of the database (survey, copy, verification).
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // File layer for reading the database and writing the mended copy (tests
  // inject failures); posix when null.
  FileSystem* files = nullptr;
};

using RepairResult = MaintenanceResult;

RepairResult repairDatabase(const std::filesystem::path& path, const RepairOptions& options = {});

// The Spanish text of a failure, for the edge that shows it.
std::string repairFailureText(const RepairResult& result);

// The Spanish text of one mended fault ("tabla Clientes: recontadas las filas").
std::string describeMended(const Mended& mended, const TableNames& names);

}  // namespace kov::jet
