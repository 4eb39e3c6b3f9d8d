// The comparisons a copy's header and table definitions are verified with.
#pragma once

#include <map>

#include "platform/jet/format/format.h"
#include "platform/jet/read/database_header.h"
#include "platform/jet/read/table_definition.h"

namespace kov::jet::copy {

// Definitions equal but for page numbers (`pages`: old tdef page -> new).
bool sameDefinition(const TableDefinition& a, const TableDefinition& b,
                    const std::map<PageNumber, PageNumber>& pages);

// The header fields a copy keeps.
bool sameHeader(const DatabaseHeader& a, const DatabaseHeader& b);

}  // namespace kov::jet::copy
