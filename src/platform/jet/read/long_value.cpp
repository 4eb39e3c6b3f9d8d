#include "platform/jet/read/long_value.h"

#include <string>
#include <unordered_set>

#include "platform/jet/format/corruption.h"
#include "platform/jet/read/data_page.h"
#include "platform/jet/format/format.h"

namespace kov::jet {

Result<LongValueHeader> parseLongValueHeader(Bytes slot, PageNumber page) {
  if (slot.size() < long_value::kHeaderLength)
    return corruptPage(page, "valor largo con cabecera incompleta (" +
                                 std::to_string(slot.size()) + " bytes)");
  LongValueHeader h;
  const std::uint32_t word = le32(slot.data());
  h.length = word & long_value::kLengthMask;
  h.kind = static_cast<std::uint8_t>((word >> 24) & long_value::kKindMask);
  h.firstRow = le32(slot.data() + long_value::kPointerOffset);
  h.stamp = le32(slot.data() + long_value::kStampOffset);
  if (h.kind == 0xC0)
    return corruptPage(page, "valor largo de tipo desconocido " + hexByte(slot[3]));
  return h;
}

Result<std::vector<std::uint8_t>> readLongValue(const PageReader& reader, Bytes slot,
                                                PageNumber page,
                                                void (*visitRow)(void*, std::uint32_t),
                                                void* context) {
  auto header = parseLongValueHeader(slot, page);
  if (!header) return header.error();
  std::vector<std::uint8_t> value;
  const std::uint32_t length = header->length;
  if (header->kind == long_value::kInline) {
    Bytes data = slot.subspan(long_value::kHeaderLength);
    if (data.size() < length)
      return corruptPage(page, "valor largo en línea de " + std::to_string(length) +
                                   " bytes con solo " + std::to_string(data.size()) +
                                   " bytes en la fila");
    value.assign(data.begin(), data.begin() + length);
    return value;
  }
  PageBuffer holder;
  if (header->kind == long_value::kSingleRow) {
    if (visitRow) visitRow(context, header->firstRow);
    auto row = readPointedRow(reader, header->firstRow, holder, "valor largo");
    if (!row) return row.error();
    if (row->size() < length)
      return corruptPage(rowPointerPage(header->firstRow),
                         "valor largo de " + std::to_string(length) + " bytes en una fila de " +
                             std::to_string(row->size()));
    value.assign(row->begin(), row->begin() + length);
    return value;
  }
  // Chain: each piece is [next row pointer: 4][data].
  std::unordered_set<std::uint32_t> seen;
  std::uint32_t next = header->firstRow;
  while (value.size() < length) {
    if (next == 0)
      return corruptPage(page, "la cadena del valor largo termina tras " +
                                   std::to_string(value.size()) + " de " +
                                   std::to_string(length) + " bytes");
    if (!seen.insert(next).second)
      return corruptPage(rowPointerPage(next), "la cadena del valor largo forma un bucle");
    if (visitRow) visitRow(context, next);
    auto row = readPointedRow(reader, next, holder, "valor largo");
    if (!row) return row.error();
    if (row->size() < 4)
      return corruptPage(rowPointerPage(next), "trozo de valor largo sin puntero al siguiente");
    const std::size_t want = length - value.size();
    const std::size_t have = row->size() - 4;
    value.insert(value.end(), row->begin() + 4, row->begin() + 4 + std::min(want, have));
    next = le32(row->data());
  }
  return value;
}

}  // namespace kov::jet
