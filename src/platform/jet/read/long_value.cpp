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

Status readLongValueBytes(const PageReader& reader, Bytes slot, PageNumber page,
                          LongValueBytes& out, const std::function<void(std::uint32_t)>& visitRow) {
  out.bytes = {};
  out.page.reset();
  out.joined.clear();
  auto header = parseLongValueHeader(slot, page);
  if (!header.ok()) return header.error();
  const std::uint32_t length = header->length;
  if (header->kind == long_value::kInline) {
    Bytes data = slot.subspan(long_value::kHeaderLength);
    if (data.size() < length)
      return fault(FaultKind::kLongValueLength, page, length, data.size());
    out.bytes = data.first(length);
    return Status::OK();
  }
  if (header->kind == long_value::kSingleRow) {
    if (visitRow) visitRow(header->firstRow);
    auto row = readPointedRow(reader, header->firstRow, out.page);
    if (!row.ok()) return row.error();
    if (row->size() < length)
      return fault(FaultKind::kLongValueLength, rowPointerPage(header->firstRow), length,
                   row->size());
    out.bytes = row->first(length);
    return Status::OK();
  }
  // Chain: each piece is [next row pointer: 4][data].
  std::vector<std::uint8_t>& value = out.joined;
  PageBuffer holder;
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
  out.bytes = value;
  return Status::OK();
}

Result<std::vector<std::uint8_t>> readLongValue(
    const PageReader& reader, Bytes slot, PageNumber page,
    const std::function<void(std::uint32_t)>& visitRow) {
  LongValueBytes lv;
  KOV_RETURN_IF_ERROR(readLongValueBytes(reader, slot, page, lv, visitRow));
  if (lv.bytes.data() == lv.joined.data()) return std::move(lv.joined);
  return std::vector<std::uint8_t>(lv.bytes.begin(), lv.bytes.end());
}

}  // namespace kov::jet
