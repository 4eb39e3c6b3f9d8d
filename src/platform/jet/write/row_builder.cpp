/*
 * Lays out one row. encodeRow writes the column count, copies fixed values into a zeroed fixed
 * area, sets mask bits and gathers variable values by slot. It then appends their bytes, the
 * version's offset tail and the mask, and it removes its own append when the Jet 3 tail or the
 * total length fails. RowBuilder keeps values by column number and maps them to column positions
 * before calling encodeRow.
 */
#include "platform/jet/write/row_builder.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "platform/jet/write/data_page_builder.h"

namespace kov::jet {
namespace {

Error invalid(std::string message) {
  return Error(ErrorCode::kInvalidArgument, std::move(message));
}

template <typename T>
std::vector<std::uint8_t> littleEndian(T value) {
  std::vector<std::uint8_t> out(sizeof(T));
  // Widening to 64 bits keeps every shift defined; callers pass unsigned types, so negative values
  // arrive in two's-complement form.
  auto u = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return out;
}

// The Jet 3 row tail after the variable data: eod, offsets, jump table, n.
// `offsets` holds the n slot starts and the eod (relative to the row start).
Status appendJet3Tail(std::vector<std::uint8_t>& row, std::span<const std::size_t> offsets,
                      std::size_t maskLength) {
  const std::size_t n = offsets.size() - 1;
  const std::size_t eod = offsets[n];
  std::size_t jumps = 0;
  // The tail length depends on the jump count and the count on the length, so iterate until they
  // agree. With eod 300, n 3 and a 1-byte mask, no jumps gives length 306, which needs 1 jump;
  // with 1 jump the length is 307, still needing 1, so jumps is 1.
  for (;;) {
    const std::size_t length = eod + 1 + n + jumps + 1 + maskLength;
    const std::size_t need = (length - 1) / 256;
    if (need == jumps) break;
    jumps = need;
  }
  // When the tail alone pushes the row past a 256-byte boundary, jumps is real + 1 and the extra
  // entry keeps 0xFF.
  const std::size_t real = eod / 256;  // jumps the offsets need
  if (jumps > real + 1) return invalid("La fila tiene demasiadas columnas variables");
  row.push_back(static_cast<std::uint8_t>(eod));
  // Only each offset's low byte is stored; the jump table tells which 256-byte block it lies in.
  for (std::size_t k = n; k-- > 0;) row.push_back(static_cast<std::uint8_t>(offsets[k]));
  // Jump j sits j bytes before n, so the farthest (possibly the dummy) comes first.
  std::vector<std::uint8_t> table(jumps, 0xFF);
  for (std::size_t j = 0; j < real; ++j) {
    std::size_t k = 0;
    while (offsets[k] < 256 * (j + 1)) ++k;
    table[jumps - 1 - j] = static_cast<std::uint8_t>(k);
  }
  row.insert(row.end(), table.begin(), table.end());
  row.push_back(static_cast<std::uint8_t>(n));
  return Status::OK();
}

}  // namespace

Status encodeRow(JetVersion version, const std::vector<TableColumn>& columns,
                 std::uint16_t rowColumns, std::span<const ColumnValue> values,
                 std::vector<std::uint8_t>& out, std::vector<std::size_t>* slotStarts) {
  const bool jet4 = version == JetVersion::kJet4;
  const std::size_t countSize = jet4 ? 2 : 1;
  const std::size_t start = out.size();
  // One bit per row column, rounded up: 9 columns need 2 bytes.
  const std::size_t maskLength = (rowColumns + 7u) / 8u;
  std::size_t slots = 0;
  for (const TableColumn& c : columns) {
    // The slot count comes from the highest varIndex, so a slot that no value fills still gets an
    // offset.
    if (!c.isFixed()) slots = std::max<std::size_t>(slots, c.varIndex + 1u);
  }
  const std::size_t fixedStart = start + countSize;
  out.resize(fixedStart + fixedAreaLength(columns), 0);
  if (jet4) putU16(out, start, rowColumns);
  else out[start] = static_cast<std::uint8_t>(rowColumns);

  // Stack buffers cover up to 256 columns and 256 slots; larger rows switch to heap storage.
  std::uint8_t maskBuffer[32] = {};
  std::vector<std::uint8_t> largeMask;
  std::uint8_t* mask = maskBuffer;
  if (maskLength > sizeof maskBuffer) {
    largeMask.assign(maskLength, 0);
    mask = largeMask.data();
  }
  const ColumnValue* slotValue[256] = {};
  std::vector<const ColumnValue*> moreSlots;
  const ColumnValue** bySlot = slotValue;
  if (slots > 256) {
    moreSlots.assign(slots, nullptr);
    bySlot = moreSlots.data();
  }
  for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    const TableColumn& c = columns[i];
    const ColumnValue& v = values[i];
    // An absent value leaves its mask bit clear and its fixed bytes zero, which is how NULL is
    // stored.
    if (!v.present) continue;
    if (c.number >= rowColumns) return invalid("Columna inexistente en la fila: " + c.name);
    mask[c.number / 8] |= static_cast<std::uint8_t>(1u << (c.number % 8));
    if (c.type == column_type::kBoolean) continue;
    if (c.isFixed()) {
      if (v.bytes.size() != c.length) return invalid("Longitud no válida para " + c.name);
      std::copy(v.bytes.begin(), v.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(fixedStart + c.fixedOffset));
    } else {
      if (c.length != 0 && v.bytes.size() > c.length) {
        return invalid("Valor demasiado largo para " + c.name);
      }
      // Bytes are appended later in slot order rather than column order, so the offsets rise with
      // the slot number.
      bySlot[c.varIndex] = &v;
    }
  }

  if (slotStarts) slotStarts->resize(slots);
  if (slots > 0) {
    std::size_t offsetBuffer[257];
    std::vector<std::size_t> moreOffsets;
    std::span<std::size_t> offsets(offsetBuffer, slots + 1);
    if (slots + 1 > std::size(offsetBuffer)) {
      moreOffsets.resize(slots + 1);
      offsets = moreOffsets;
    }
    for (std::size_t k = 0; k < slots; ++k) {
      offsets[k] = out.size() - start;
      if (bySlot[k]) out.insert(out.end(), bySlot[k]->bytes.begin(), bySlot[k]->bytes.end());
    }
    offsets[slots] = out.size() - start;  // eod
    if (slotStarts) std::copy(offsets.begin(), offsets.end() - 1, slotStarts->begin());
    if (jet4) {
      // Jet 4 writes the offsets from eod down to slot 0, each as 16 bits little-endian, then the
      // slot count.
      for (std::size_t k = slots + 1; k-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(offsets[k]));
        out.push_back(static_cast<std::uint8_t>(offsets[k] >> 8));
      }
      out.push_back(static_cast<std::uint8_t>(slots));
      out.push_back(static_cast<std::uint8_t>(slots >> 8));
    } else {
      if (Status s = appendJet3Tail(out, offsets, maskLength); !s.ok()) {
        out.resize(start);
        return s;
      }
    }
  }
  out.insert(out.end(), mask, mask + maskLength);
  // The limit covers the whole row, tail and mask included, so it is checked only once everything
  // is appended.
  if (out.size() - start > DataPageBuilder::maxRowLength(version)) {
    out.resize(start);
    return invalid("La fila es demasiado larga");
  }
  return Status::OK();
}

RowBuilder::RowBuilder(const std::vector<TableColumn>& columns, JetVersion version)
    : columns_(columns), version_(version) {}

void RowBuilder::setBytes(std::uint16_t column, std::span<const std::uint8_t> bytes) {
  values_[column].assign(bytes.begin(), bytes.end());
}
void RowBuilder::setLong(std::uint16_t column, std::int32_t value) {
  values_[column] = littleEndian(static_cast<std::uint32_t>(value));
}
void RowBuilder::setInteger(std::uint16_t column, std::int16_t value) {
  values_[column] = littleEndian(static_cast<std::uint16_t>(value));
}
void RowBuilder::setDouble(std::uint16_t column, double value) {
  values_[column] = littleEndian(std::bit_cast<std::uint64_t>(value));
}
void RowBuilder::setBoolean(std::uint16_t column, bool value) { booleans_[column] = value; }

Result<std::vector<std::uint8_t>> RowBuilder::build() const {
  std::vector<ColumnValue> values(columns_.size());
  std::uint16_t rowColumns = 0;
  for (const TableColumn& c : columns_) rowColumns = std::max<std::uint16_t>(rowColumns, c.number + 1);
  auto position = [&](std::uint16_t number) -> int {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].number == number) return static_cast<int>(i);
    }
    return -1;
  };
  for (const auto& [n, value] : booleans_) {
    const int i = position(n);
    if (i < 0 || columns_[i].type != column_type::kBoolean) return invalid("Columna booleana inexistente");
    // A false Boolean leaves present false, the same as never setting it.
    values[i].present = value;
  }
  for (const auto& [n, value] : values_) {
    const int i = position(n);
    if (i < 0 || columns_[i].type == column_type::kBoolean) return invalid("Columna inexistente en la fila");
    values[i] = {true, value};
  }
  std::vector<std::uint8_t> row;
  KOV_RETURN_IF_ERROR(encodeRow(version_, columns_, rowColumns, values, row));
  return row;
}

}  // namespace kov::jet
