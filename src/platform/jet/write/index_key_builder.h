// Index keys built from row values, for rows the writer adds without keys of
// their own. Format notes: docs/jet-format-notes.md, "Index pages": per
// column a flag byte (0x7F value / 0x00 NULL ascending; 0x80 / 0xFF
// descending) and the value in an order-preserving form, complemented when
// descending. Supported: Byte, Integer, Long, Currency (big-endian, sign bit
// flipped), Single, Double, Date/Time (big-endian IEEE, sign rule), Yes/No
// (never null: 00 Yes, FF No) and Text in the General sort order for the
// characters whose codes are known (Jet 4: IndexKeyEncoder; Jet 3: one code
// per character, then 00). Other types and characters give kNotSupported:
// such keys must be given as bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/jet/write/row_builder.h"
#include "platform/jet/write/table_schema.h"
#include "platform/status.h"

namespace kov::jet {

// Appends the key part of `value` of column `column` to `key`.
Status appendKeyColumn(JetVersion version, const TableColumn& column, const ColumnValue& value,
                       bool ascending, std::vector<std::uint8_t>& key);

// Jet 3 General key of an ASCII text (flag byte included).
Result<std::vector<std::uint8_t>> encodeJet3GeneralTextKey(Bytes text);

}  // namespace kov::jet
