// TableDefinition: a table's columns, indexes and usage-map pointers, read from its tdef pages
// (type 0x02). Format notes: docs/jet-format-notes.md, "Table definitions". Integers are
// little-endian. The definition is one byte string: the whole first page, then bytes 8... of each
// continuation page in next-pointer order.
//   FIELD          JET 3  JET 4  SIZE
//   type, 0x01     0      0      2
//   VC / free      2      2      2
//   next page      4      4      4     0 = last
//   length         8      8      4
//   row count      12     16     4     not reliable
//   autonumber     16     20     4
//   table type     20     40     1     'S' engine system, 'N' other
//   max columns    21     41     2
//   var columns    23     43     2
//   columns        25     45     2
//   indexes        27     47     4     logical
//   real indexes   31     51     4     physical
//   owned map      35     55     4     row pointer
//   free map       39     59     4     row pointer
//   then: index counters, column definitions, column names, physical index
//   definitions, logical index definitions, logical index names, long-value
//   map entries ended by FF FF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/jet/read/page_reader.h"
#include "platform/jet/format/text.h"
#include "platform/status.h"

namespace kov::jet {

struct TableColumn {
  std::string name;  // UTF-8
  std::uint8_t type = 0;
  std::uint16_t number = 0;       // null-mask bit and identity
  std::uint16_t varIndex = 0;     // slot among variable columns
  std::uint16_t fixedOffset = 0;  // offset in the fixed area (fixed columns)
  std::uint16_t length = 0;       // bytes
  std::uint8_t flags = 0;
  std::uint8_t extFlags = 0;      // Jet 4
  std::uint8_t precision = 0;     // Decimal
  std::uint8_t scale = 0;         // Decimal
  std::uint16_t sortOrder = 0;    // Text/Memo collation LANGID
  std::uint16_t codePage = 0;     // Jet 3 text columns

  bool isFixed() const { return (flags & column_flag::kFixed) != 0; }
  bool isLongValue() const { return type == column_type::kMemo || type == column_type::kOle; }
};

struct IndexColumn {
  std::uint16_t column = 0;  // column number
  bool ascending = true;
};

struct PhysicalIndex {
  std::vector<IndexColumn> columns;
  std::uint32_t usedPagesMap = 0;  // row pointer to the map of its pages
  PageNumber root = kNoPage;
  std::uint8_t flags = 0;
  std::uint32_t entryCount = 0;  // statistics only
};

struct LogicalIndex {
  std::string name;
  std::uint32_t number = 0;
  std::uint32_t physicalIndex = 0;
  std::uint8_t relatedTableType = 0;
  std::int32_t relatedIndex = -1;
  PageNumber relatedTable = kNoPage;
  std::uint8_t cascadeUpdates = 0;  // foreign keys; 0x04 in other indexes of engine files
  std::uint8_t cascadeDeletes = 0;
  std::uint8_t indexType = 0;  // 1 primary key, 2 foreign key
};

struct LongValueMaps {
  std::uint16_t column = 0;
  std::uint32_t ownedMap = 0;  // row pointers, 0 = none
  std::uint32_t freeMap = 0;
};

class TableDefinition {
 public:
  // Reads the definition starting at tdef page `first`. kCorrupt when a page
  // of the chain is not a tdef page, the chain loops, leaves the file or is too
  // long, or the structures do not fit in the bytes read.
  // Jet 3 names are decoded with `codePage`.
  static Result<TableDefinition> read(const PageReader& reader, PageNumber first,
                                      const CodePageDecoder& codePage);

  PageNumber firstPage() const { return pages_.front(); }
  const std::vector<PageNumber>& pages() const { return pages_; }  // chain order
  std::uint32_t declaredLength() const { return declaredLength_; }
  std::size_t parsedLength() const { return parsedLength_; }
  std::uint32_t rowCount() const { return rowCount_; }
  std::uint32_t autoNumber() const { return autoNumber_; }
  std::uint8_t tableType() const { return tableType_; }
  std::uint16_t maxColumns() const { return maxColumns_; }
  std::uint16_t variableColumns() const { return varColumns_; }
  std::uint32_t ownedPagesMap() const { return ownedMap_; }
  std::uint32_t freePagesMap() const { return freeMap_; }

  // Columns in definition order.
  const std::vector<TableColumn>& columns() const { return columns_; }
  // Positions into columns() sorted by column number (the table's column order).
  const std::vector<std::size_t>& columnOrder() const { return order_; }
  const std::vector<PhysicalIndex>& physicalIndexes() const { return physical_; }
  const std::vector<LogicalIndex>& logicalIndexes() const { return logical_; }
  const std::vector<LongValueMaps>& longValueMaps() const { return longValueMaps_; }
  // Position in columns() of the column named `name` (exact), or -1.
  int findColumn(const std::string& name) const;

 private:
  std::vector<PageNumber> pages_;
  std::uint32_t declaredLength_ = 0;
  std::size_t parsedLength_ = 0;
  std::uint32_t rowCount_ = 0;
  std::uint32_t autoNumber_ = 0;
  std::uint8_t tableType_ = 0;
  std::uint16_t maxColumns_ = 0;
  std::uint16_t varColumns_ = 0;
  std::uint32_t ownedMap_ = 0;
  std::uint32_t freeMap_ = 0;
  std::vector<TableColumn> columns_;
  std::vector<std::size_t> order_;
  std::vector<PhysicalIndex> physical_;
  std::vector<LogicalIndex> logical_;
  std::vector<LongValueMaps> longValueMaps_;
};

// Longest tdef chain read (pages); real definitions need far fewer.
inline constexpr std::size_t kMaxTableDefinitionPages = 64;

}  // namespace kov::jet
