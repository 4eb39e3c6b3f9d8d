// The engine's own tables, as it writes them into a new database:
// MSysObjects (the catalog, always on page 2), MSysACEs (permissions),
// MSysQueries and MSysRelationships, with the catalog rows of the containers,
// the database object and every table, and their permissions. Format notes:
// docs/jet-format-notes.md, "The system catalog". Jet 4 columns and logical
// indexes are written sorted by name as the engine does; Jet 3 ones in number
// order.
//
//   SystemTables sys(writer, date);
//   sys.declare();                       // the four tables, before any other
//   id = writer.declareTable(...);       // user tables
//   sys.addTable(id, "Clientes");        // their catalog rows
//   sys.addRelationship(...);
//   sys.writeRows();                     // catalog, permissions, relationships
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/write/database_writer.h"
#include "platform/status.h"

namespace kov::jet {

// A relationship between two tables, one column each, with referential
// integrity: a row of MSysRelationships and a catalog object of its own.
struct Relationship {
  std::string name;
  std::string table, column;                      // the referencing side
  std::string referencedTable, referencedColumn;  // the primary side
};

class SystemTables {
 public:
  // `date`: the Jet date of the catalog rows.
  SystemTables(DatabaseWriter& writer, double date) : writer_(writer), date_(date) {}

  // Declares the four system tables. Requires: no table declared yet.
  Status declare();
  // A catalog row (and full permissions) for the user table `id`.
  void addTable(PageNumber id, std::string name);
  void addRelationship(Relationship relationship) { relationships_.push_back(std::move(relationship)); }
  // Writes the rows of the catalog, MSysACEs and MSysRelationships.
  Status writeRows();

  PageNumber objectsTable() const { return ids_[0]; }

 private:
  struct UserTable {
    PageNumber id;
    std::string name;
  };
  DatabaseWriter& writer_;
  double date_;
  std::vector<PageNumber> ids_;
  std::vector<UserTable> userTables_;
  std::vector<Relationship> relationships_;
};

// Stored form of a text for a column of `version`: Jet 4 UCS-2 (uncompressed),
// Jet 3 the code page's bytes. kInvalidArgument for text the code page lacks.
Result<std::vector<std::uint8_t>> storedText(JetVersion version, std::string_view utf8,
                                             const CodePageEncoder& codePage);

}  // namespace kov::jet
