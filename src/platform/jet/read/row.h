// Decoding one table row into column values. Format notes: docs/jet-format-notes.md, "Rows".
//   Jet 4: [columns: 2][fixed area][variable data][eod: 2][var offsets, last
//          first: 2 each][var count: 2][null mask: ceil(columns / 8)]
//   Jet 3: [columns: 1][fixed area][variable data][eod: 1][var offsets: 1 each]
//          [jump table][var count: 1][null mask]
// Tables without variable columns have no eod, offsets or count. Null-mask bit
// = column number, 1 = present; Boolean values are their null-mask bit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "platform/jet/format/bytes.h"
#include "platform/jet/read/page_reader.h"
#include "platform/jet/read/table_definition.h"
#include "platform/jet/format/text.h"
#include "platform/status.h"

namespace kov::jet {

struct Decimal {
  bool negative = false;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  std::array<std::uint32_t, 4> words{};  // most significant first
};

// One column value of a row.
struct Value {
  enum class Kind { kNull, kBoolean, kInteger, kCurrency, kSingle, kDouble, kDateTime, kBinary,
                    kText, kGuid, kDecimal };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::int64_t integer = 0;   // Byte, Integer, Long; Currency in units of 1/10 000
  double real = 0;            // Single (exactly representable), Double, Date/Time (days)
  std::string bytes;          // Text/Memo: UTF-8; Binary/OLE: raw bytes
  std::array<std::uint8_t, 16> guid{};  // as stored (Data1-Data3 little-endian)
  Decimal decimal;
};

// Decodes rows of one table. Holds references: the definition, reader and
// decoder must outlive it.
class RowDecoder {
 public:
  RowDecoder(const TableDefinition& table, const PageReader& reader,
             const CodePageDecoder& codePage);

  // Fills `values` (one per column, in table column order: columnOrder()).
  // `page` is the row's page, for messages. kCorrupt when the row's structure
  // does not fit its bytes or a long value cannot be followed.
  Status decode(Bytes row, PageNumber page, std::vector<Value>& values) const;

  // Where each variable column's bytes lie, and which columns are present;
  // used by decode() and by the checker.
  struct Layout {
    std::size_t columnCount = 0;          // columns the row was written with
    Bytes nullMask;
    std::vector<std::pair<std::size_t, std::size_t>> varSlots;  // [start, end) in the row
    std::size_t fixedStart = 0;           // offset of the fixed area
    bool present(std::uint16_t columnNumber) const;
  };
  Result<Layout> layout(Bytes row, PageNumber page) const;
  // The same into `out`, whose buffers are reused from row to row.
  Status layoutInto(Bytes row, PageNumber page, Layout& out) const;

  // The value of column position `col` (into table.columns()) using `layout`.
  Status decodeColumn(Bytes row, const Layout& layout, std::size_t col, PageNumber page,
                      Value& out) const;
  // Fails where decodeColumn would, without making the value (text is not
  // converted; a long value is still read).
  Status checkColumn(Bytes row, const Layout& layout, std::size_t col, PageNumber page) const;

 private:
  // The stored bytes of column `c`; nullopt when the row has no value for it
  // (and for Yes/No columns, whose value is the null bit).
  Result<std::optional<Bytes>> columnData(Bytes row, const Layout& layout, const TableColumn& c,
                                          PageNumber page) const;
  const TableDefinition& table_;
  const PageReader& reader_;
  const CodePageDecoder& codePage_;
  bool jet4_;
};

// Decimal text of a Decimal value ("-12.50" for scale 2).
std::string decimalToString(const Decimal& d);
// Decimal text of a Currency value (units of 1/10 000), always four decimals.
std::string currencyToString(std::int64_t units);

}  // namespace kov::jet
