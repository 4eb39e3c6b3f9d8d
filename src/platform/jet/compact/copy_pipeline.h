// The copy every maintenance run makes (compaction, repair): the source's
// tables written anew through DatabaseWriter, with every page, row pointer
// and table Id renumbered (tables in the order of their definition pages,
// rows in scan order, index entries with their key bytes (a table's indexes
// two at a time, on two threads), keys over table-Id columns encoded again),
// while digests of what was read are kept; then the
// written file is read back (rows and index entries on two threads) and
// compared with them and with the source's header and definitions. The
// source is not read again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/jet/compact/copy_table.h"
#include "platform/jet/compact/keys_by_row.h"
#include "platform/jet/compact/maintenance_result.h"
#include "platform/jet/compact/progress.h"
#include "platform/jet/compact/row_values.h"
#include "platform/jet/compact/source_watch.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/file_system.h"

namespace kov::jet::copy {

// How a run reads one table.
struct TablePlan {
  // The data pages holding its rows, ascending; none: its owned map's.
  std::optional<std::vector<PageNumber>> pages;
  // Per physical index, its entries read ahead. Empty: each index is walked
  // after the rows and its entries joined to them.
  std::vector<KeysByRow> keys;
  // With `keys`, called for a row an index has no entry for: builds its key
  // into `key` (true), finds that it has none (false), or fails. Null: the
  // row stays without an entry.
  std::function<Result<bool>(std::size_t index, std::uint32_t pointer, const RowValues& row,
                             Bin& key)>
      missingKey;
  // With `keys`, called for a row with an entry: its key in the source.
  std::function<void(std::size_t index, std::uint32_t pointer, const RowValues& row, Bytes key)>
      presentKey;
  // An entry naming no row the copy holds: dropped when this returns ok.
  std::function<Status(std::size_t index, std::uint32_t pointer)> entryWithoutRow;
  // Called once the table is copied: a failure refuses the copy.
  std::function<Status()> finished;
};

class TablePlanner {
 public:
  virtual ~TablePlanner() = default;
  virtual Result<TablePlan> plan(const Table& table) = 0;
};

// The tables of `db` as a run copies them, by definition page; a fault when
// the catalog is not the first (page 2).
Result<std::vector<Table>> tablesOf(const Database& db);

// The failure of reading the source: damage (kDamaged, placed in the table
// when it names no object), what the engine cannot copy, or I/O.
MaintenanceResult sourceFailure(Status status, std::int32_t table = 0);
MaintenanceResult failed(MaintenanceFailure failure, Status status, std::int32_t table = 0);

struct CopyRun {
  const Database* source = nullptr;
  std::vector<Table>* tables = nullptr;
  TablePlanner* planner = nullptr;
  TemporaryFile* file = nullptr;
  // File layer for the writer's scratch file; posix when null.
  FileSystem* files = nullptr;
  // Told the pages read: the copy over [from, from + pages), the
  // verification over the next `pages`.
  Progress* progress = nullptr;
  std::uint64_t from = 0;
  // Set by another thread to stop the copy early (with kDamaged).
  const std::atomic<bool>* abandon = nullptr;
  // Index entries the writer holds before it sorts them out to its scratch
  // file.
  std::size_t indexMemory = 0;
};

// Writes the copy into `run.file` and verifies it.
MaintenanceResult writeVerifiedCopy(const CopyRun& run);

// Opens the copy that is to take `target`'s place whole and gives it
// `ownership`, the owner, group and permissions of the file it replaces:
// kNotReplaceable when they cannot be given, kIo on another failure.
MaintenanceResult openReplacement(FileSystem& files, const std::filesystem::path& target,
                                  const FileOwnership& ownership,
                                  std::unique_ptr<AtomicFile>& atomic);

// Gives the verified copy its name (AtomicFile::commit), as long as `watch`
// finds the source unchanged up to that moment: kSourceChanged otherwise,
// kInUse when another program opened it meanwhile, kDestinationExists when
// a new name is taken meanwhile.
MaintenanceResult publish(AtomicFile& file, const SourceWatch& watch);

// A failure of a run whose source was written meanwhile becomes
// kSourceChanged: what the run met is then no sign of damage. Other results
// are returned as they are.
MaintenanceResult unlessChanged(MaintenanceResult result, const SourceWatch& watch);

// The entries of physical index `index` of `t`, read ahead by row pointer;
// `visit` (when set) also sees each. A row given two entries is damage.
Result<KeysByRow> entriesByRow(const PageReader& pages, const Table& t, std::size_t index,
                               const std::function<void(const IndexEntry&)>& visit = {});

}  // namespace kov::jet::copy
