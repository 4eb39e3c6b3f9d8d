// What compaction and repair share to copy a table: the rows of a table as
// stored values, the system columns that hold table Ids (renumbered in the
// copy), and the comparisons a copy is verified with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/jet/read/catalog.h"
#include "platform/jet/read/database_header.h"
#include "platform/jet/read/page_reader.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_definition.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/write/row_builder.h"
#include "platform/status.h"

namespace kov::jet::copy {

using Bin = std::vector<std::uint8_t>;

// Pages done of pages total, told to `report` (when set) as the work goes.
class Progress {
 public:
  using Report = std::function<void(std::uint64_t done, std::uint64_t total)>;
  Progress(const Report& report, std::uint64_t total) : report_(report), total_(total) {}
  void advance(std::uint64_t pages) {
    done_ = std::min(total_, done_ + pages);
    if (report_) report_(done_, total_);
  }
  void to(std::uint64_t done) { advance(done > done_ ? done - done_ : 0); }
  std::uint64_t total() const { return total_; }

 private:
  const Report& report_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
};

// How far one pass over a file has come, told to `progress` as a share of
// the span [from, from + span) of its total: the pages the pass's reader has
// read since the pass began, of the file's pages (long values and indexes
// included), told every few dozen pages.
class PassProgress {
 public:
  PassProgress(Progress& progress, const PageReader& reader, std::uint64_t from, std::uint64_t span)
      : progress_(progress), reader_(reader), from_(from), span_(span), base_(reader.pagesRead()) {}
  void tick() {
    if (reader_.pagesRead() - base_ - told_ >= 64) tell();
  }
  void tell() {
    told_ = reader_.pagesRead() - base_;
    const std::uint64_t pages = std::max<std::uint64_t>(1, reader_.pageCount());
    progress_.to(from_ + std::min(span_, told_ * span_ / pages));
  }

 private:
  Progress& progress_;
  const PageReader& reader_;
  std::uint64_t from_, span_;
  std::uint64_t base_;
  std::uint64_t told_ = 0;
};

// Old table Id -> new table Id.
using IdMap = std::unordered_map<std::int32_t, std::int32_t>;

struct Table {
  std::string name;
  TableDefinition definition;
  std::int32_t oldId = 0;
  PageNumber newPage = kNoPage;
  std::vector<bool> remapped;  // per column: holds object Ids
  bool anyRemapped = false;
};

// The table of catalog entry `entry` as it is copied: which columns hold
// object Ids is known from its name.
Table tableToCopy(const CatalogEntry& entry, TableDefinition definition);

// Orders `tables` by the page of their definition, the order they are copied in.
void sortByDefinitionPage(std::vector<Table>& tables);

// One decoded row: each column's stored bytes (long values resolved) with
// object Ids replaced through `ids` where the column holds them.
struct RowValues {
  std::vector<ColumnValue> values;
  std::vector<ColumnValue> original;  // before replacing object Ids (set only then)
  std::vector<Bin> owned;
};

// Reads the stored values of `row`, long values resolved; with `ids`, the
// columns that hold object Ids are renumbered through it (and `original`
// keeps the values as stored).
Status readRow(const Table& t, const RowDecoder& decoder, const PageReader& pages,
               const ScannedRow& row, const IdMap* ids, RowValues& out);

// Whether column `column` of system table `table` holds object Ids.
bool holdsObjectId(std::string_view table, std::string_view column);

// Position of column `number` in the definition, or -1.
int positionOf(const TableDefinition& def, std::uint16_t number);

// The key of an index entry with its object-Id segments encoded again from
// the new values. Segments are found by encoding the old values; every
// segment before the last one replaced must have a fixed length.
Result<Bin> remapKey(JetVersion version, const Table& t, const PhysicalIndex& index,
                     const Bin& key, const RowValues& row);

// Definitions equal but for page numbers (`pages`: old tdef page -> new).
bool sameDefinition(const TableDefinition& a, const TableDefinition& b,
                    const std::map<PageNumber, PageNumber>& pages);

// The header fields a copy keeps.
bool sameHeader(const DatabaseHeader& a, const DatabaseHeader& b);

}  // namespace kov::jet::copy
