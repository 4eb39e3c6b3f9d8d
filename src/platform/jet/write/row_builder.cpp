#include "platform/jet/write/row_builder.h"

#include <bit>

#include "platform/jet/format/bytes.h"

namespace kov::jet {
namespace {

Status invalid(std::string message) {
  return Status::error(Status::Code::kInvalidArgument, std::move(message));
}

template <typename T>
std::vector<std::uint8_t> littleEndian(T value) {
  std::vector<std::uint8_t> out(sizeof(T));
  auto u = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return out;
}

// Largest row a Jet 4 data page can hold: page - header - one row-table entry.
constexpr std::size_t kMaxRowLength = kJet4PageSize - data_page::kJet4RowTableOffset - 2;

}  // namespace

RowBuilder::RowBuilder(const std::vector<ColumnDefinition>& columns) : columns_(columns) {}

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
  const std::size_t numCols = columns_.size();
  std::size_t fixedLength = 0, numVar = 0;
  for (const ColumnDefinition& c : columns_) {
    if (!c.isFixed()) {
      ++numVar;
    } else if (!c.isBoolean()) {
      fixedLength = std::max<std::size_t>(fixedLength, c.fixedOffset + c.length);
    }
  }
  std::vector<std::uint8_t> mask((numCols + 7) / 8, 0);
  auto mark = [&](std::uint16_t n) { mask[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8)); };

  for (const auto& [n, value] : booleans_) {
    if (n >= numCols || !columns_[n].isBoolean()) return invalid("Columna booleana inexistente");
    if (value) mark(n);
  }
  std::vector<std::uint8_t> row(2 + fixedLength, 0);
  putU16(row, 0, static_cast<std::uint16_t>(numCols));
  std::vector<const std::vector<std::uint8_t>*> slots(numVar, nullptr);
  for (const auto& [n, value] : values_) {
    if (n >= numCols || columns_[n].isBoolean()) return invalid("Columna inexistente en la fila");
    const ColumnDefinition& c = columns_[n];
    if (c.isFixed()) {
      if (value.size() != c.length) return invalid("Longitud no válida para " + c.name);
      putBytes(row, 2 + c.fixedOffset, value);
    } else {
      if (c.length != 0 && value.size() > c.length) return invalid("Valor demasiado largo para " + c.name);
      slots[c.varIndex] = &value;
    }
    mark(n);
  }

  if (numVar > 0) {
    std::vector<std::uint16_t> offsets(numVar + 1);
    for (std::size_t k = 0; k < numVar; ++k) {
      offsets[k] = static_cast<std::uint16_t>(row.size());
      if (slots[k]) row.insert(row.end(), slots[k]->begin(), slots[k]->end());
    }
    offsets[numVar] = static_cast<std::uint16_t>(row.size());  // eod
    for (std::size_t k = numVar + 1; k-- > 0;) {
      const std::size_t at = row.size();
      row.resize(at + 2);
      putU16(row, at, offsets[k]);
    }
    const std::size_t at = row.size();
    row.resize(at + 2);
    putU16(row, at, static_cast<std::uint16_t>(numVar));
  }
  row.insert(row.end(), mask.begin(), mask.end());
  if (row.size() > kMaxRowLength) return invalid("La fila es demasiado larga");
  return row;
}

}  // namespace kov::jet
