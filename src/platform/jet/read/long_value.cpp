#include "platform/jet/read/long_value.h"

#include <string>
#include <unordered_set>

#include "platform/jet/fault.h"
#include "platform/jet/read/data_page.h"
#include "platform/jet/format/format.h"

namespace kov::jet {

Result<LongValueHeader> parseLongValueHeader(Bytes slot, PageNumber page) {
  if (slot.size() < long_value::kHeaderLength)
    return fault(FaultKind::kLongValueHeader, page, slot.size());
  LongValueHeader h;
  const std::uint32_t word = le32(slot.data());
  h.length = word & long_value::kLengthMask;
  h.kind = static_cast<std::uint8_t>((word >> 24) & long_value::kKindMask);
  h.firstRow = le32(slot.data() + long_value::kPointerOffset);
  h.stamp = le32(slot.data() + long_value::kStampOffset);
  if (h.kind == 0xC0)
    return fault(FaultKind::kLongValueHeader, page, slot[3]);
  return h;
}

Result<std::vector<std::uint8_t>> readLongValue(
    const PageReader& reader, Bytes slot, PageNumber page,
    const std::function<void(std::uint32_t)>& visitRow) {
  auto header = parseLongValueHeader(slot, page);
  if (!header.ok()) return header.error();
  std::vector<std::uint8_t> value;
  const std::uint32_t length = header->length;
  if (header->kind == long_value::kInline) {
    Bytes data = slot.subspan(long_value::kHeaderLength);
    if (data.size() < length)
      return fault(FaultKind::kLongValueLength, page, length, data.size());
    value.assign(data.begin(), data.begin() + length);
    return value;
  }
  PageBuffer holder;
  if (header->kind == long_value::kSingleRow) {
    if (visitRow) visitRow(header->firstRow);
    auto row = readPointedRow(reader, header->firstRow, holder);
    if (!row.ok()) return row.error();
    if (row->size() < length)
      return fault(FaultKind::kLongValueLength, rowPointerPage(header->firstRow), length,
                   row->size());
    value.assign(row->begin(), row->begin() + length);
    return value;
  }
  // Chain: each piece is [next row pointer: 4][data].
  std::unordered_set<std::uint32_t> seen;
  std::uint32_t next = header->firstRow;
  while (value.size() < length) {
    if (next == 0)
      return fault(FaultKind::kLongValueLength, page, length, value.size());
    if (!seen.insert(next).second)
      return fault(FaultKind::kChainLoop, rowPointerPage(next), rowPointerPage(next));
    if (visitRow) visitRow(next);
    auto row = readPointedRow(reader, next, holder);
    if (!row.ok()) return row.error();
    if (row->size() < 4)
      return fault(FaultKind::kLongValueLength, rowPointerPage(next), length, value.size());
    const std::size_t want = length - value.size();
    const std::size_t have = row->size() - 4;
    value.insert(value.end(), row->begin() + 4, row->begin() + 4 + std::min(want, have));
    next = le32(row->data());
  }
  return value;
}

}  // namespace kov::jet
