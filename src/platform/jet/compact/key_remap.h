// Index keys over columns that hold table Ids, encoded again for the copy.
#pragma once

#include "platform/jet/compact/copy_table.h"
#include "platform/jet/compact/row_values.h"
#include "platform/jet/read/database_header.h"
#include "platform/status.h"

namespace kov::jet::copy {

// The key of an index entry with its object-Id segments encoded again from
// the new values. Segments are found by encoding the old values; every
// segment before the last one replaced must have a fixed length.
Result<Bin> remapKey(JetVersion version, const Table& t, const PhysicalIndex& index,
                     const Bin& key, const RowValues& row);

}  // namespace kov::jet::copy
