/*
 * Decodes one scanned row into per-column byte views and reuses the RowValues buffers from call to
 * call. Fixed columns come from the row's fixed area, variable ones from their slot, and long
 * values through the page reader. A second pass then rewrites 4-byte object Ids through the IdMap.
 */
#include "platform/jet/compact/row_values.h"

namespace kov::jet::copy {

Status readRow(const Table& t, const RowDecoder& decoder, const PageReader& pages,
               const ScannedRow& row, const IdMap* ids, RowValues& out) {
  const TableDefinition& def = t.definition;
  KOV_RETURN_IF_ERROR(decoder.layoutInto(row.bytes, row.dataPage, out.layout));
  const RowDecoder::Layout& layout = out.layout;
  const std::size_t n = def.columns().size();
  // Every value starts absent and empty; booleans get only `present` from the layout and never any
  // bytes.
  out.values.assign(n, {});
  // Kept from row to row: their buffers are reused.
  out.owned.resize(n);
  // longValues[c] owns the bytes a long column's view points to, so the views in `values` hold
  // only until the next call on the same `out`.
  out.longValues.resize(n);
  for (std::size_t c = 0; c < n; ++c) {
    const TableColumn& col = def.columns()[c];
    ColumnValue& v = out.values[c];
    v.present = layout.present(col.number);
    if (!v.present || col.type == column_type::kBoolean) continue;
    if (col.isFixed()) {
      // Example: fixedStart 2, fixedOffset 4 and length 4 need a row of at least 10 bytes.
      if (layout.fixedStart + col.fixedOffset + col.length > row.bytes.size())
        return Error(ErrorCode::kCorrupt, "fila más corta que sus columnas fijas");
      v.bytes = row.bytes.subspan(layout.fixedStart + col.fixedOffset, col.length);
      continue;
    }
    if (col.varIndex >= layout.varSlots.size()) {
      v.present = false;  // a row with fewer variable columns: the reader sees no value
      continue;
    }
    const auto [start, end] = layout.varSlots[col.varIndex];
    const Bytes slot = row.bytes.subspan(start, end - start);
    if (col.isLongValue() && !slot.empty()) {
      KOV_RETURN_IF_ERROR(readLongValueBytes(pages, slot, row.dataPage, out.longValues[c]));
      v.bytes = out.longValues[c].bytes;
    } else {
      v.bytes = slot;
    }
  }
  if (ids && t.anyRemapped) {
    // `original` copies the views before any Id is rewritten; remapKey reads it to find the stored
    // key segments.
    out.original = out.values;
    for (std::size_t c = 0; c < n; ++c) {
      ColumnValue& v = out.values[c];
      // Only 4-byte values of remapped columns are read as little-endian Ids; an Id absent from
      // the map is copied as stored.
      if (!t.remapped[c] || !v.present || v.bytes.size() != 4) continue;
      const std::int32_t old = static_cast<std::int32_t>(le32(v.bytes.data()));
      auto it = ids->find(old);
      if (it == ids->end()) continue;
      out.owned[c].resize(4);
      putU32(MutableBytes(out.owned[c]), 0, static_cast<std::uint32_t>(it->second));
      v.bytes = out.owned[c];
    }
  }
  return Status::OK();
}

int positionOf(const TableDefinition& def, std::uint16_t number) {
  for (std::size_t i = 0; i < def.columns().size(); ++i)
    if (def.columns()[i].number == number) return static_cast<int>(i);
  return -1;
}

}  // namespace kov::jet::copy
