// A table as a maintenance run copies it: its definition, its catalog Id and
// the one it gets in the copy, and which of its columns hold table Ids
// (renumbered in the copy, since a table's Id is the page of its definition).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/jet/format/format.h"
#include "platform/jet/read/catalog.h"
#include "platform/jet/read/table_definition.h"

namespace kov::jet::copy {

// Old table Id -> new table Id.
using IdMap = std::unordered_map<std::int32_t, std::int32_t>;

struct Table {
  std::string name;
  TableDefinition definition;
  std::int32_t oldId = 0;
  PageNumber newPage = kNoPage;
  std::vector<bool> remapped;  // per column: holds object Ids
  bool anyRemapped = false;
};

// The table of catalog entry `entry` as it is copied: which columns hold
// object Ids is known from its name.
Table tableToCopy(const CatalogEntry& entry, TableDefinition definition);

// Orders `tables` by the page of their definition, the order they are copied in.
void sortByDefinitionPage(std::vector<Table>& tables);

// Whether column `column` of system table `table` holds object Ids.
bool holdsObjectId(std::string_view table, std::string_view column);

}  // namespace kov::jet::copy
