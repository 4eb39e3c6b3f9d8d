// Catalog: the objects listed in MSysObjects (tdef page 2): tables with the page of their
// definition, queries, containers... Format notes: docs/jet-format-notes.md, "The system catalog".
// Only the columns Id, ParentId, Name, Type and Flags are read, found by name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/jet/read/page_reader.h"
#include "platform/jet/format/text.h"
#include "platform/status.h"

namespace kov::jet {

struct CatalogEntry {
  std::int32_t id = 0;
  std::int32_t parentId = 0;
  std::string name;   // UTF-8
  std::int16_t type = 0;
  std::uint32_t flags = 0;
  PageNumber page = kNoPage;  // MSysObjects page holding the row
  unsigned row = 0;

  // A local table (Type & 0x7F == 1).
  bool isTable() const { return (type & 0x7F) == catalog::kTypeTable; }
  // An engine or Access system object (Flags & 0x80000002).
  bool isSystem() const {
    return (flags & (catalog::kFlagEngineSystem | catalog::kFlagAccessSystem)) != 0;
  }
  // The first tdef page of a table.
  PageNumber tablePage() const {
    return static_cast<std::uint32_t>(id) & catalog::kObjectIdPageMask;
  }
};

// Names of the tables (Type 1 rows) by catalog id.
std::map<std::int32_t, std::string> catalogTableNames(const std::vector<CatalogEntry>& entries);

// Reads every catalog row. kCorrupt when MSysObjects cannot be read or lacks
// one of the needed columns.
Result<std::vector<CatalogEntry>> readCatalog(const PageReader& reader,
                                              const CodePageDecoder& codePage);

}  // namespace kov::jet
