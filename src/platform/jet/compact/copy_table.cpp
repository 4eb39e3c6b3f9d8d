/*
 * Builds the record each table is copied from and sets the copy order. tableToCopy marks, per
 * column, whether it holds object Ids: the column must be of long type and its table and column
 * names must match a fixed list, ignoring case. sortByDefinitionPage orders tables by the first
 * page of their definition.
 */
#include "platform/jet/compact/copy_table.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace kov::jet::copy {

namespace {

// Each char goes through unsigned char before std::tolower, so bytes above 127 are valid
// arguments. Strings of different lengths are unequal before any byte is compared.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Long columns of system tables that hold object Ids (a table's Id is its
// tdef page, so it changes with a copy).
Table tableToCopy(const CatalogEntry& entry, TableDefinition definition) {
  Table t{entry.name, std::move(definition), entry.id, kNoPage, {}, false};
  // Sized to the column count so it can be indexed by column position, as remapKey does with
  // positionOf.
  t.remapped.resize(t.definition.columns().size());
  for (std::size_t c = 0; c < t.remapped.size(); ++c) {
    const TableColumn& col = t.definition.columns()[c];
    // Both tests must hold, so a listed name on a column of another type stays unremapped.
    t.remapped[c] = col.type == column_type::kLong && holdsObjectId(t.name, col.name);
    t.anyRemapped = t.anyRemapped || t.remapped[c];
  }
  return t;
}

void sortByDefinitionPage(std::vector<Table>& tables) {
  std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
    return a.definition.firstPage() < b.definition.firstPage();
  });
}

bool holdsObjectId(std::string_view table, std::string_view column) {
  static constexpr std::pair<const char*, const char*> kColumns[] = {
      {"MSysObjects", "Id"},
      {"MSysObjects", "ParentId"},
      {"MSysACEs", "ObjectId"},
      {"MSysNavPaneGroupToObjects", "ObjectID"},
      {"MSysNavPaneGroups", "ObjectID"},
      {"MSysNavPaneObjectIDs", "Id"},
      {"MSysNavPaneGroupCategories", "SelectedObjectID"},
  };
  // A match needs both names, in any case: "msysobjects" with "ID" matches the first pair.
  for (const auto& [t, c] : kColumns)
    if (equalsIgnoringCase(table, t) && equalsIgnoringCase(column, c)) return true;
  return false;
}

}  // namespace kov::jet::copy
