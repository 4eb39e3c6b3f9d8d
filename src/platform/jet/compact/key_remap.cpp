#include "platform/jet/compact/key_remap.h"

#include <algorithm>

#include "platform/jet/write/index_key_builder.h"

namespace kov::jet::copy {

// The key of an index entry with its object-Id segments encoded again from
// the new values. Segments are found by encoding the old values; every
// segment before the last one replaced must have a fixed length.
Result<Bin> remapKey(JetVersion version, const Table& t, const PhysicalIndex& index,
                     const Bin& key, const RowValues& row) {
  const TableDefinition& def = t.definition;
  std::size_t last = index.columns.size();
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    const int pos = positionOf(def, index.columns[i].column);
    if (pos >= 0 && t.remapped[static_cast<std::size_t>(pos)]) last = i;
  }
  if (last == index.columns.size()) return key;
  Bin out;
  std::size_t offset = 0;
  for (std::size_t i = 0; i <= last; ++i) {
    const int pos = positionOf(def, index.columns[i].column);
    if (pos < 0)
      return Error(ErrorCode::kCorrupt, "índice sobre una columna que no existe");
    const auto c = static_cast<std::size_t>(pos);
    const TableColumn& col = def.columns()[c];
    if (!col.isFixed())
      return Error(ErrorCode::kNotSupported,
                           "índice con una columna de longitud variable antes de un Id");
    Bin old;
    KOV_RETURN_IF_ERROR(appendKeyColumn(version, col, row.original[c], index.columns[i].ascending, old));
    if (offset + old.size() > key.size() ||
        !std::equal(old.begin(), old.end(), key.begin() + static_cast<std::ptrdiff_t>(offset)))
      return Error(ErrorCode::kCorrupt, "clave de índice que no corresponde a su fila");
    if (t.remapped[c]) {
      KOV_RETURN_IF_ERROR(appendKeyColumn(version, col, row.values[c], index.columns[i].ascending, out));
    } else {
      out.insert(out.end(), old.begin(), old.end());
    }
    offset += old.size();
  }
  out.insert(out.end(), key.begin() + static_cast<std::ptrdiff_t>(offset), key.end());
  return out;
}

}  // namespace kov::jet::copy
