#include "platform/jet/read/catalog.h"

#include "platform/jet/fault.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_definition.h"
#include "platform/jet/read/table_scan.h"

namespace kov::jet {

std::map<std::int32_t, std::string> catalogTableNames(const std::vector<CatalogEntry>& entries) {
  std::map<std::int32_t, std::string> names;
  for (const auto& e : entries)
    if (e.isTable()) names.emplace(e.id, e.name);
  return names;
}

Result<std::vector<CatalogEntry>> readCatalog(const PageReader& reader,
                                              const CodePageDecoder& codePage) {
  auto table = TableDefinition::read(reader, catalog::kObjectsTablePage, codePage);
  if (!table.ok()) return table.error();
  const int id = table->findColumn("Id"), parent = table->findColumn("ParentId"),
            name = table->findColumn("Name"), type = table->findColumn("Type"),
            flags = table->findColumn("Flags");
  if (id < 0 || name < 0 || type < 0 || flags < 0)
    return fault(FaultKind::kCatalogColumnsMissing, catalog::kObjectsTablePage);
  auto scan = TableScan::open(reader, *table);
  if (!scan.ok()) return scan.error();
  RowDecoder decoder(*table, reader, codePage);
  std::vector<CatalogEntry> entries;
  Value v;
  for (;;) {
    auto next = scan->next();
    if (!next.ok()) return next.error();
    if (!*next) break;
    const ScannedRow& row = **next;
    auto layout = decoder.layout(row.bytes, row.dataPage);
    if (!layout.ok()) return layout.error();
    CatalogEntry e;
    e.page = row.page;
    e.row = row.row;
    KOV_RETURN_IF_ERROR(decoder.decodeColumn(row.bytes, *layout, id, row.dataPage, v));
    e.id = static_cast<std::int32_t>(v.integer);
    if (parent >= 0) {
      KOV_RETURN_IF_ERROR(decoder.decodeColumn(row.bytes, *layout, parent, row.dataPage, v));
      e.parentId = static_cast<std::int32_t>(v.integer);
    }
    KOV_RETURN_IF_ERROR(decoder.decodeColumn(row.bytes, *layout, name, row.dataPage, v));
    e.name = v.bytes;
    KOV_RETURN_IF_ERROR(decoder.decodeColumn(row.bytes, *layout, type, row.dataPage, v));
    e.type = static_cast<std::int16_t>(v.integer);
    KOV_RETURN_IF_ERROR(decoder.decodeColumn(row.bytes, *layout, flags, row.dataPage, v));
    e.flags = static_cast<std::uint32_t>(v.integer);
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace kov::jet
