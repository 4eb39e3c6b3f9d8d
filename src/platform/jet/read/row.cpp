/*
 * Turns one row's bytes into typed column values for one table. layoutInto parses the row's
 * trailer (column count, null mask and variable offsets) into a Layout. columnData uses that
 * Layout and the column definition to find a column's bytes. decodeColumn converts those bytes
 * into a Value, following long values through the page reader, and checkColumn runs the same path
 * without building the value. decode applies decodeColumn to every column in column-number order.
 * The Jet version is taken from the reader once, at construction, and selects between the 2-byte
 * and 1-byte trailer formats throughout.
 */
#include "platform/jet/read/row.h"

#include <cstring>
#include <string>

#include "platform/jet/fault.h"
#include "platform/jet/format/format.h"
#include "platform/jet/read/long_value.h"

namespace kov::jet {

namespace {

// Bytes a fixed-size type takes; 0 for types whose size comes from the definition.
std::size_t fixedSize(std::uint8_t type) {
  // Boolean has no stored bytes. Types that return 0 here take their width from the column's
  // length field in columnData.
  switch (type) {
    case column_type::kBoolean: return 0;
    case column_type::kByte: return 1;
    case column_type::kInteger: return 2;
    case column_type::kLong: return 4;
    case column_type::kCurrency: return 8;
    case column_type::kSingle: return 4;
    case column_type::kDouble: return 8;
    case column_type::kDateTime: return 8;
    case column_type::kGuid: return 16;
    case column_type::kDecimal: return 17;
    default: return 0;
  }
}

}  // namespace

bool RowDecoder::Layout::present(std::uint16_t columnNumber) const {
  // A column numbered at or above the count the row was written with has no bit, so it reads as
  // absent.
  if (columnNumber >= columnCount) return false;
  const std::size_t byte = columnNumber / 8;
  if (byte >= nullMask.size()) return false;
  // Bit k of the mask is column number k: column 10 reads byte 1, bit 2.
  return (nullMask[byte] >> (columnNumber % 8)) & 1;
}

RowDecoder::RowDecoder(const TableDefinition& table, const PageReader& reader,
                       const CodePageDecoder& codePage)
    : table_(table), reader_(reader), codePage_(codePage), jet4_(reader.isJet4()) {}

Result<RowDecoder::Layout> RowDecoder::layout(Bytes row, PageNumber page) const {
  Layout out;
  KOV_RETURN_IF_ERROR(layoutInto(row, page, out));
  return out;
}

Status RowDecoder::layoutInto(Bytes row, PageNumber page, Layout& out) const {
  // Cleared first because `out` may hold the previous row's slots, so faults raised before the
  // slots are sized leave it empty.
  out.varSlots.clear();
  const std::size_t len = row.size();
  const std::size_t countSize = jet4_ ? 2 : 1;
  if (len < countSize) return fault(FaultKind::kRowLayout, page);
  out.columnCount = jet4_ ? le16(row.data()) : row[0];
  out.fixedStart = countSize;
  // The mask has one bit per column, rounded up, so 10 columns need 2 bytes. The mask sits at the
  // very end of the row.
  const std::size_t maskLen = (out.columnCount + 7) / 8;
  if (maskLen > len - countSize)
    return fault(FaultKind::kRowLayout, page);
  out.nullMask = row.subspan(len - maskLen, maskLen);
  // With no variable columns the row has no count, offsets or eod, so varSlots stays empty and
  // every variable lookup in columnData yields null.
  if (table_.variableColumns() == 0) return Status::OK();

  const std::size_t tail = len - maskLen;  // one past the var count
  // There must be room for the var count plus at least the leading column count.
  if (tail < countSize + countSize)
    return fault(FaultKind::kRowLayout, page);
  const std::size_t countPos = tail - countSize;
  const std::size_t n = jet4_ ? le16(row.data() + countPos) : row[countPos];
  // Variable data lies between the fixed area's start and the eod. Offset k
  // is where slot k starts; offset n is the eod.
  std::size_t limit;
  std::size_t jumps = 0;
  std::size_t firstOffsetPos = 0;
  if (jet4_) {
    // var_offset[k] at countPos - 2(k+1); eod (entry n) at countPos - 2(n+1).
    if (countPos < 2 * (n + 1) + out.fixedStart)
      return fault(FaultKind::kRowLayout, page);
    // Example with n = 2: offsets 0 and 1 lie at countPos-2 and countPos-4, and the eod at
    // countPos-6. So limit = countPos-6, and no slot may reach into the offset table.
    limit = countPos - 2 * (n + 1);
  } else {
    // There is one jump byte per full 256 bytes of row: a 300-byte row gives 299 / 256 = 1.
    jumps = (len - 1) / 256;
    if (countPos < jumps + 1 + n + out.fixedStart)
      return fault(FaultKind::kRowLayout, page);
    firstOffsetPos = countPos - jumps - 1;  // var_offset[0]
    const std::size_t eodPos = firstOffsetPos - n;
    limit = countPos - jumps - 1 - n;
    // If the eod offset itself lies below 256, no offset needs a high part, so the last counted
    // jump byte is not applied. limit was computed before this adjustment.
    if (eodPos / 256 < jumps) --jumps;  // the farthest jump byte is a dummy
  }
  // Jet 3 offsets hold their low byte; the jump table gives the rest, read
  // along as k grows.
  std::size_t used = 0;
  auto offset = [&](std::size_t k) -> std::size_t {
    if (jet4_) return le16(row.data() + countPos - 2 * (k + 1));
    while (used < jumps && row[countPos - 1 - used] == k) ++used;
    return row[firstOffsetPos - k] + 256 * used;
  };
  out.varSlots.resize(n);
  std::size_t start = offset(0);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t end = offset(k + 1);
    // Slots must be ordered and non-overlapping, begin no earlier than the fixed area and end
    // before the offset table.
    if (start < out.fixedStart || end < start || end > limit)
      return fault(FaultKind::kRowLayout, page);
    out.varSlots[k] = {start, end};
    start = end;
  }
  // This covers n = 0, where the loop never runs and offset(0) is the eod alone.
  if (start > limit) return fault(FaultKind::kRowLayout, page);
  return Status::OK();
}

Result<std::optional<Bytes>> RowDecoder::columnData(Bytes row, const Layout& layout,
                                                    const TableColumn& c, PageNumber page) const {
  // A clear bit means null. Booleans always come back empty here because decodeColumn reads them
  // from the mask.
  if (c.type == column_type::kBoolean || !layout.present(c.number)) return std::optional<Bytes>();
  if (c.isFixed()) {
    std::size_t size = fixedSize(c.type);
    // Types without a fixed width, such as fixed binary, use the defined length.
    if (size == 0) size = c.length;
    const std::size_t start = layout.fixedStart + c.fixedOffset;
    // getBytes fails, and a fault follows, when the fixed field runs past the end of the row.
    auto bytes = getBytes(row, start, size);
    if (!bytes) return fault(FaultKind::kColumnOutsideRow, page, c.number);
    return std::optional<Bytes>(*bytes);
  }
  if (c.varIndex >= layout.varSlots.size()) return std::optional<Bytes>();  // added after this row
  const auto [start, end] = layout.varSlots[c.varIndex];
  const Bytes data = row.subspan(start, end - start);
  const std::size_t need = fixedSize(c.type);
  // A fixed-size type stored in a variable slot: an empty slot is null, and a shorter one cannot
  // be read as that type.
  if (need != 0) {
    if (data.empty()) return std::optional<Bytes>();
    if (data.size() < need) return fault(FaultKind::kColumnOutsideRow, page, c.number);
  }
  return std::optional<Bytes>(data);
}

Status RowDecoder::checkColumn(Bytes row, const Layout& layout, std::size_t col,
                               PageNumber page) const {
  const TableColumn& c = table_.columns()[col];
  auto data = columnData(row, layout, c, page);
  if (!data.ok()) return data.error();
  // Only non-empty memo or OLE data is followed. The long value is read so that its errors
  // surface, then discarded.
  if (*data && c.isLongValue() && !(*data)->empty()) {
    auto lv = readLongValue(reader_, **data, page);
    if (!lv.ok()) return lv.error();
  }
  return Status::OK();
}

Status RowDecoder::decodeColumn(Bytes row, const Layout& layout, std::size_t col,
                                PageNumber page, Value& out) const {
  const TableColumn& c = table_.columns()[col];
  // Reset so that a null column leaves kNull and carries nothing over from a reused Value.
  out = Value{};
  if (c.type == column_type::kBoolean) {
    out.kind = Value::Kind::kBoolean;
    out.boolean = layout.present(c.number);
    return Status::OK();
  }
  auto column = columnData(row, layout, c, page);
  if (!column.ok()) return column.error();
  if (!*column) return Status::OK();
  const Bytes data = **column;

  const std::uint8_t* p = data.data();
  switch (c.type) {
    case column_type::kByte:
      out.kind = Value::Kind::kInteger;
      // Byte is unsigned, while Integer and Long below are sign-extended from 16 and 32 bits.
      out.integer = p[0];
      break;
    case column_type::kInteger:
      out.kind = Value::Kind::kInteger;
      out.integer = static_cast<std::int16_t>(le16(p));
      break;
    case column_type::kLong:
      out.kind = Value::Kind::kInteger;
      out.integer = static_cast<std::int32_t>(le32(p));
      break;
    case column_type::kCurrency:
      out.kind = Value::Kind::kCurrency;
      out.integer = static_cast<std::int64_t>(le64(p));
      break;
    case column_type::kSingle:
      out.kind = Value::Kind::kSingle;
      out.real = leFloat(p);
      break;
    case column_type::kDouble:
      out.kind = Value::Kind::kDouble;
      out.real = leDouble(p);
      break;
    case column_type::kDateTime:
      out.kind = Value::Kind::kDateTime;
      out.real = leDouble(p);
      break;
    case column_type::kGuid:
      out.kind = Value::Kind::kGuid;
      std::memcpy(out.guid.data(), p, 16);
      break;
    case column_type::kDecimal:
      out.kind = Value::Kind::kDecimal;
      // The sign is the top bit of byte 0. Bytes 1-16 are four little-endian 32-bit words, copied
      // into words[] in stored order.
      out.decimal.negative = (p[0] & 0x80) != 0;
      out.decimal.precision = c.precision;
      out.decimal.scale = c.scale;
      for (int w = 0; w < 4; ++w) out.decimal.words[w] = le32(p + 1 + 4 * w);
      break;
    case column_type::kText:
      out.kind = Value::Kind::kText;
      // Jet 4 text goes through its own converter; Jet 3 text is decoded with the file's code
      // page.
      out.bytes = jet4_ ? jet4TextToUtf8(data) : codePage_.decode(data);
      break;
    case column_type::kMemo:
    case column_type::kOle: {
      const bool memo = c.type == column_type::kMemo;
      out.kind = memo ? Value::Kind::kText : Value::Kind::kBinary;
      // An empty slot yields an empty text or binary value, not null.
      if (data.empty()) break;
      auto lv = readLongValue(reader_, data, page);
      if (!lv.ok()) return lv.error();
      if (memo)
        out.bytes = jet4_ ? jet4TextToUtf8(*lv) : codePage_.decode(*lv);
      else
        out.bytes.assign(lv->begin(), lv->end());
      break;
    }
    default:  // Binary, fixed binary and types this engine does not interpret
      out.kind = Value::Kind::kBinary;
      out.bytes.assign(data.begin(), data.end());
      break;
  }
  return Status::OK();
}

Status RowDecoder::decode(Bytes row, PageNumber page, std::vector<Value>& values) const {
  auto l = layout(row, page);
  if (!l.ok()) return l.error();
  const auto& order = table_.columnOrder();
  // Values line up with columnOrder(), not columns(). An error stops the loop with the earlier
  // entries already filled.
  values.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    KOV_RETURN_IF_ERROR(decodeColumn(row, *l, order[i], page, values[i]));
  return Status::OK();
}

std::string decimalToString(const Decimal& d) {
  unsigned __int128 magnitude = 0;
  // Words are most significant first, so shifting 32 bits at each step builds the 128-bit
  // magnitude.
  for (std::uint32_t w : d.words) magnitude = (magnitude << 32) | w;
  std::string digits;
  while (magnitude != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  const bool zero = digits.empty();
  while (digits.size() < std::size_t{d.scale} + 1) digits.insert(digits.begin(), '0');
  if (d.scale > 0) digits.insert(digits.end() - d.scale, '.');
  // Zero prints without a sign even when negative is set.
  return (d.negative && !zero ? "-" : "") + digits;
}

std::string currencyToString(std::int64_t units) {
  const bool negative = units < 0;
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(units) + 1 : static_cast<std::uint64_t>(units);
  std::string frac = std::to_string(magnitude % 10000);
  // The remainder is left-padded to four digits: -12345 gives "-1.2345", and 5 gives "0.0005".
  frac.insert(frac.begin(), 4 - frac.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + frac;
}

}  // namespace kov::jet
