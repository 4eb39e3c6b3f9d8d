// TableDefinitionBuilder: lays out a Jet 3 or Jet 4 table definition (tdef,
// type 0x02) from a TableSchema, over as many pages as it needs. Format:
// docs/jet-format-notes.md, "Table definitions". Integers are little-endian.
//   OFFSET (JET 3 / JET 4)   MEANING
//   0, 1                     0x02 0x01
//   2                        Jet 3 "VC"; Jet 4 page size - 8 - bytes used on the page
//   4                        next tdef page (0 on the last)
//   8                        definition length, first page header included
//   - / 12                   1625
//   12 / 16, 16 / 20         row count, last AutoNumber given
//   - / 24                   0x01, then zeros
//   20 / 40                  table type: 'S' engine system table, 'N' any other
//   21 / 41 ...              max columns, variable columns, columns (2 each),
//                            logical and physical indexes (4 each)
//   35 / 55, 39 / 59         row pointers to the owned-pages and free-space maps
//   43 / 63                  index counters (8 / 12 bytes each), column
//                            definitions (18 / 25 bytes each), column names,
//                            physical indexes (39 / 52), logical indexes (20 / 28),
//                            their names, the Memo/OLE usage-map list (10 bytes
//                            each, in column order), FF FF.
// Names: Jet 3 1-byte length + code page bytes; Jet 4 2-byte byte length + UCS-2.
// Columns and logical indexes are written in the schema's order. A definition
// longer than a page continues on further pages after their 8-byte header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/jet/write/code_page_encoder.h"
#include "platform/jet/write/table_schema.h"
#include "platform/status.h"

namespace kov::jet {

// Whether a definition can hold `name` (UTF-8): not empty, and Jet 4
// UCS-2 / Jet 3 at most 255 bytes of the code page of `names`.
bool nameFitsDefinition(const std::string& name, JetVersion version,
                        const CodePageEncoder& names);

class TableDefinitionBuilder {
 public:
  // Requires: `schema` (and `names`, used for Jet 3 names) outlive the builder.
  explicit TableDefinitionBuilder(const TableSchema& schema,
                                  JetVersion version = JetVersion::kJet4,
                                  const CodePageEncoder* names = nullptr);

  void setRowCount(std::uint32_t rows) { rows_ = rows; }
  // Row pointers to the table's owned-pages and free-space usage maps.
  void setUsageMaps(std::uint32_t owned, std::uint32_t freeSpace);
  // Where physical index `index` lives: its usage map, its root page, and
  // its statistics.
  void placeIndex(std::size_t index, std::uint32_t usedPages, PageNumber root,
                  std::uint32_t distinctKeys);
  // Row pointers to the usage maps of Memo/OLE column number `column`.
  void setLongValueMaps(std::uint16_t column, std::uint32_t owned, std::uint32_t freeSpace);

  // The logical definition (8-byte page header included, next page 0).
  // kInvalidArgument when a name cannot be written, an index names a
  // column that does not exist or has more than ten columns, a logical index
  // names a physical index that does not exist, or a Memo/OLE column has no
  // usage maps.
  Result<std::vector<std::uint8_t>> definition() const;
  // Pages a definition of `length` bytes takes.
  static std::size_t pagesFor(std::size_t length, JetVersion version);
  // The pages of `definition`, chained through `pages` (pagesFor() of them).
  static std::vector<std::vector<std::uint8_t>> split(const std::vector<std::uint8_t>& definition,
                                                      const std::vector<PageNumber>& pages,
                                                      JetVersion version);
  // The definition as one page; kInvalidArgument when it needs more.
  Result<std::vector<std::uint8_t>> page() const;

 private:
  struct Placement {
    std::uint32_t usedPages = 0;
    PageNumber root = kNoPage;
    std::uint32_t distinctKeys = 0;
  };
  struct LongValueMapRows {
    std::uint16_t column;
    std::uint32_t owned, freeSpace;
  };
  const tdef::Layout& layout() const;
  std::vector<std::uint8_t> header() const;
  void appendIndexCounter(std::vector<std::uint8_t>& d, const Placement& p) const;
  void appendColumn(std::vector<std::uint8_t>& d, const TableColumn& c) const;
  Status appendName(std::vector<std::uint8_t>& out, const std::string& name) const;
  Status appendPhysicalIndex(std::vector<std::uint8_t>& d, const PhysicalIndex& idx,
                             const Placement& placement) const;
  Status appendLogicalIndex(std::vector<std::uint8_t>& d, const LogicalIndex& idx) const;
  void appendLongValueMaps(std::vector<std::uint8_t>& d) const;

  const TableSchema& schema_;
  JetVersion version_;
  const CodePageEncoder* names_;
  std::vector<Placement> placements_;
  std::vector<LongValueMapRows> longValueMaps_;
  std::uint32_t rows_ = 0;
  std::uint32_t ownedMap_ = 0, freeMap_ = 0;
};

}  // namespace kov::jet
