// TableDefinitionBuilder: lays out a Jet 4 table definition (tdef, type 0x02)
// that fits on one page. Format: jet-format.md, "Table definitions".
// Integers are little-endian.
//   OFFSET SIZE      MEANING
//   0      1         0x02
//   1      1         0x01
//   2      2         free space of the page minus 8: page size - 8 - tdef length
//   4      4         next tdef page (0: the definition fits on this page)
//   8      4         tdef length, this 8-byte header included
//   12     4         1625
//   16     4         row count
//   20     4         last AutoNumber given
//   24     1         0x01, then 15 zero bytes
//   40     1         table type: 'S' engine system table, 'N' any other
//   41     2 / 2 / 2 max columns, variable columns, columns
//   47     4 / 4     logical indexes, physical indexes
//   55     4 / 4     row pointers to the owned-pages and free-space usage maps
//   63     ...       index counters (12 bytes each), column definitions (25 bytes
//                    each, sorted by name), column names (2-byte byte length +
//                    UCS-2), physical indexes (52 bytes each), logical indexes
//                    (28 bytes each, sorted by name), their names, the Memo/OLE
//                    usage-map list (10 bytes each, sorted by column name), FF FF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/status.h"

namespace kov::jet {

// A column as the builder lays it out. Callers fill the first four fields;
// the builder numbers the columns in the order given and places them.
struct ColumnDefinition {
  std::string name;          // UTF-8
  std::uint8_t type = 0;     // column_type
  std::uint16_t length = 0;  // bytes in the row (Jet 4 Text: 2 per character); 0 for Memo/OLE
  std::uint8_t flags = 0;    // column_flag; kFixed puts the column in the fixed area

  std::uint16_t number = 0;       // null-mask bit and identity
  std::uint16_t varIndex = 0;     // variable: slot in the offset table; fixed: variables before it
  std::uint16_t fixedOffset = 0;  // fixed: offset in the fixed area; variable: 0

  bool isFixed() const { return (flags & column_flag::kFixed) != 0; }
  bool isBoolean() const { return type == column_type::kBoolean; }
  bool isLongValue() const { return type == column_type::kMemo || type == column_type::kOle; }
};

// A physical index with the one logical index over it.
struct IndexDefinition {
  std::string name;                     // logical index name, UTF-8
  std::vector<std::uint16_t> columns;   // column numbers, ascending order, at most 10
  std::uint8_t flags = 0;               // index_flag bits (0x80 is added on write)
  bool primaryKey = false;
  std::uint32_t usedPages = 0;          // row pointer to the index's usage map
  PageNumber rootPage = kNoPage;        // first_dp
  std::uint32_t distinctKeys = 0;       // statistics
};

class TableDefinitionBuilder {
 public:
  // Numbers `columns` in the order given and lays out their storage: fixed
  // columns one after another in the fixed area (Boolean columns take no
  // room), variable columns in successive slots.
  explicit TableDefinitionBuilder(std::vector<ColumnDefinition> columns);

  // The laid-out columns, in number order.
  const std::vector<ColumnDefinition>& columns() const { return columns_; }

  void setSystemTable(bool system) { system_ = system; }
  void setRowCount(std::uint32_t rows) { rows_ = rows; }
  // Row pointers to the table's owned-pages and free-space usage maps.
  void setUsageMaps(std::uint32_t owned, std::uint32_t freeSpace);
  // Indexes are numbered in the order added (physical and logical alike).
  void addIndex(IndexDefinition index);
  // Row pointers to the usage maps of Memo/OLE column `column`.
  void setLongValueMaps(std::uint16_t column, std::uint32_t owned, std::uint32_t freeSpace);

  // The tdef page. kInvalidArgument when a name is not valid UTF-8, an index
  // names a column that does not exist or has more than ten columns, a
  // Memo/OLE column has no usage maps, or the definition does not fit on one page.
  Result<std::vector<std::uint8_t>> page() const;

 private:
  struct LongValueMaps {
    std::uint16_t column;
    std::uint32_t owned, freeSpace;
  };
  std::vector<ColumnDefinition> columns_;
  std::vector<IndexDefinition> indexes_;
  std::vector<LongValueMaps> longValueMaps_;
  bool system_ = false;
  std::uint32_t rows_ = 0;
  std::uint32_t ownedMap_ = 0, freeMap_ = 0;
};

}  // namespace kov::jet
