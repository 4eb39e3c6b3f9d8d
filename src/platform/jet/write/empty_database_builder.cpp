#include "platform/jet/write/empty_database_builder.h"

#include <map>
#include <variant>

#include "platform/jet/write/data_page_builder.h"
#include "platform/jet/write/database_header_builder.h"
#include "platform/jet/format/index_key_encoder.h"
#include "platform/jet/write/index_leaf_builder.h"
#include "platform/jet/format/utf16.h"
#include "platform/jet/write/row_builder.h"
#include "platform/jet/write/table_definition_builder.h"
#include "platform/jet/write/usage_map_builder.h"

namespace kov::jet {
namespace {

using Bin = std::vector<std::uint8_t>;
using Value = std::variant<std::int32_t, std::int16_t, double, std::u16string, Bin, bool>;
using Record = std::map<std::uint16_t, Value>;  // column number -> value; absent = NULL

struct IndexSpec {
  std::string name;
  std::vector<std::uint16_t> columns;
  std::uint8_t flags;
  bool primaryKey;
};

struct TableSpec {
  std::string name;
  std::vector<ColumnDefinition> columns;
  std::vector<IndexSpec> indexes;
  std::vector<Record> rows;
};

// Column flags of the engine's system tables.
constexpr std::uint8_t kFixedColumn = column_flag::kFixed | column_flag::kNullable |
                                      column_flag::kReplication;                 // 0x13
constexpr std::uint8_t kVariableColumn = column_flag::kNullable | column_flag::kReplication;  // 0x12
constexpr std::uint8_t kSidColumn = kVariableColumn | column_flag::kSystemBinary;            // 0x32

constexpr std::uint16_t kJet4TextLength = 510;  // 255 characters
constexpr std::uint16_t kBinaryLength = 510;

ColumnDefinition fixedColumn(std::string name, std::uint8_t type, std::uint16_t length) {
  return {std::move(name), type, length, kFixedColumn};
}
ColumnDefinition variableColumn(std::string name, std::uint8_t type, std::uint16_t length,
                                std::uint8_t flags = kVariableColumn) {
  return {std::move(name), type, length, flags};
}

// Security ids and owners. Jet 4 stores them scrambled per file; these are
// one consistent set as the engine wrote it into an empty database.
const Bin kSidOwnerOfDatabase = {0x64, 0x8B};  // also the owner of MSysDb
const Bin kSidReadOnly = {0x65, 0x8B};
const Bin kSidInheritable = {0x65, 0x8E};
const Bin kOwnerOfObjects = {0x65, 0x89};      // containers and tables

// MSysObjects column numbers.
enum : std::uint16_t { kObjId, kObjParentId, kObjName, kObjType, kObjDateCreate, kObjDateUpdate,
                       kObjOwner, kObjFlags };
// MSysACEs column numbers.
enum : std::uint16_t { kAceObjectId, kAceSid, kAceAcm, kAceInheritable };

TableSpec objectsTable(double date) {
  TableSpec t;
  t.name = "MSysObjects";
  t.columns = {
      fixedColumn("Id", column_type::kLong, 4),
      fixedColumn("ParentId", column_type::kLong, 4),
      variableColumn("Name", column_type::kText, kJet4TextLength),
      fixedColumn("Type", column_type::kInteger, 2),
      fixedColumn("DateCreate", column_type::kDateTime, 8),
      fixedColumn("DateUpdate", column_type::kDateTime, 8),
      variableColumn("Owner", column_type::kBinary, kBinaryLength, kSidColumn),
      fixedColumn("Flags", column_type::kLong, 4),
      variableColumn("Database", column_type::kMemo, 0),
      variableColumn("Connect", column_type::kMemo, 0),
      variableColumn("ForeignName", column_type::kText, kJet4TextLength),
      variableColumn("RmtInfoShort", column_type::kBinary, kBinaryLength),
      variableColumn("RmtInfoLong", column_type::kOle, 0),
      variableColumn("Lv", column_type::kOle, 0),
      variableColumn("LvProp", column_type::kOle, 0),
      variableColumn("LvModule", column_type::kOle, 0),
      variableColumn("LvExtra", column_type::kOle, 0),
  };
  t.indexes = {{"ParentIdName", {kObjParentId, kObjName}, index_flag::kUnique, false},
               {"Id", {kObjId}, index_flag::kUnique, true}};
  auto object = [&](std::uint32_t id, std::uint32_t parent, std::u16string name, std::int16_t type,
                    const Bin& owner) {
    return Record{{kObjId, static_cast<std::int32_t>(id)},
                  {kObjParentId, static_cast<std::int32_t>(parent)},
                  {kObjName, std::move(name)},
                  {kObjType, type},
                  {kObjDateCreate, date},
                  {kObjDateUpdate, date},
                  {kObjOwner, owner},
                  {kObjFlags, static_cast<std::int32_t>(catalog::kFlagEngineSystem)}};
  };
  using namespace writer;
  t.rows = {
      object(kTablesContainerId, kRootObjectId, u"Tables", kTypeContainer, kOwnerOfObjects),
      object(kDatabasesContainerId, kRootObjectId, u"Databases", kTypeContainer, kOwnerOfObjects),
      object(kRelationshipsContainerId, kRootObjectId, u"Relationships", kTypeContainer,
             kOwnerOfObjects),
      object(kDatabaseObjectId, kDatabasesContainerId, u"MSysDb", kTypeDatabaseObject,
             kSidOwnerOfDatabase),
      object(2, kTablesContainerId, u"MSysObjects", catalog::kTypeTable, kOwnerOfObjects),
      object(3, kTablesContainerId, u"MSysACEs", catalog::kTypeTable, kOwnerOfObjects),
      object(4, kTablesContainerId, u"MSysQueries", catalog::kTypeTable, kOwnerOfObjects),
      object(5, kTablesContainerId, u"MSysRelationships", catalog::kTypeTable, kOwnerOfObjects),
  };
  return t;
}

TableSpec acesTable() {
  TableSpec t;
  t.name = "MSysACEs";
  t.columns = {
      fixedColumn("ObjectId", column_type::kLong, 4),
      variableColumn("SID", column_type::kBinary, kBinaryLength, kSidColumn),
      fixedColumn("ACM", column_type::kLong, 4),
      fixedColumn("FInheritable", column_type::kBoolean, 1),
  };
  t.indexes = {{"ObjectId", {kAceObjectId}, index_flag::kRequired, false}};
  auto ace = [](std::uint32_t object, const Bin& sid, std::uint32_t acm, bool inheritable) {
    return Record{{kAceObjectId, static_cast<std::int32_t>(object)},
                  {kAceSid, sid},
                  {kAceAcm, static_cast<std::int32_t>(acm)},
                  {kAceInheritable, inheritable}};
  };
  using namespace writer;
  t.rows = {
      ace(2, kSidOwnerOfDatabase, 0x060000, false),
      ace(3, kSidOwnerOfDatabase, 0x060000, false),
      ace(4, kSidOwnerOfDatabase, 0x060000, false),
      ace(5, kSidOwnerOfDatabase, 0x0E0000, false),
      ace(kTablesContainerId, kSidInheritable, 0x0F00FE, true),
      ace(kTablesContainerId, kSidOwnerOfDatabase, 0x060001, false),
      ace(kRelationshipsContainerId, kSidInheritable, 0x0F00FE, true),
      ace(kRelationshipsContainerId, kSidOwnerOfDatabase, 0x060001, false),
      ace(kDatabasesContainerId, kSidOwnerOfDatabase, 0x060000, false),
      ace(kDatabaseObjectId, kSidOwnerOfDatabase, 0x06000E, false),
      ace(kDatabaseObjectId, kSidReadOnly, 0x00000E, false),
      ace(4, kSidReadOnly, 0x000014, false),
      ace(5, kSidReadOnly, 0x000014, false),
      ace(2, kSidReadOnly, 0x000014, false),
      ace(kTablesContainerId, kSidReadOnly, 0x0FFEFF, true),
      ace(kRelationshipsContainerId, kSidReadOnly, 0x0FFFFF, true),
  };
  return t;
}

TableSpec queriesTable() {
  TableSpec t;
  t.name = "MSysQueries";
  t.columns = {
      fixedColumn("ObjectId", column_type::kLong, 4),
      fixedColumn("Attribute", column_type::kByte, 1),
      variableColumn("Order", column_type::kBinary, kBinaryLength),
      variableColumn("Name1", column_type::kText, kJet4TextLength),
      variableColumn("Name2", column_type::kText, kJet4TextLength),
      variableColumn("Expression", column_type::kMemo, 0),
      fixedColumn("Flag", column_type::kInteger, 2),
      fixedColumn("LvExtra", column_type::kLong, 4),
  };
  t.indexes = {{"ObjectIdAttribute", {0, 1, 2}, index_flag::kUnique, true}};
  return t;
}

TableSpec relationshipsTable() {
  TableSpec t;
  t.name = "MSysRelationships";
  t.columns = {
      variableColumn("szRelationship", column_type::kText, kJet4TextLength),
      fixedColumn("grbit", column_type::kLong, 4),
      fixedColumn("ccolumn", column_type::kLong, 4),
      fixedColumn("icolumn", column_type::kLong, 4),
      variableColumn("szObject", column_type::kText, kJet4TextLength),
      variableColumn("szColumn", column_type::kText, kJet4TextLength),
      variableColumn("szReferencedObject", column_type::kText, kJet4TextLength),
      variableColumn("szReferencedColumn", column_type::kText, kJet4TextLength),
  };
  t.indexes = {{"szRelationship", {0}, index_flag::kIgnoreNulls, false},
               {"szObject", {4}, index_flag::kIgnoreNulls, false},
               {"szReferencedObject", {6}, index_flag::kIgnoreNulls, false}};
  return t;
}

Result<Bin> rowOf(const std::vector<ColumnDefinition>& columns, const Record& record) {
  RowBuilder row(columns);
  for (const auto& [column, value] : record) {
    std::visit(
        [&, column = column](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::int32_t>) row.setLong(column, v);
          else if constexpr (std::is_same_v<T, std::int16_t>) row.setInteger(column, v);
          else if constexpr (std::is_same_v<T, double>) row.setDouble(column, v);
          else if constexpr (std::is_same_v<T, std::u16string>) row.setBytes(column, internal::utf16LeBytes(v));
          else if constexpr (std::is_same_v<T, Bin>) row.setBytes(column, v);
          else row.setBoolean(column, v);
        },
        value);
  }
  return row.build();
}

Result<Bin> keyOf(const IndexSpec& index, const Record& record) {
  Bin key;
  for (std::uint16_t column : index.columns) {
    auto it = record.find(column);
    if (it == record.end()) {
      key.push_back(writer::kKeyAscendingNull);
      continue;
    }
    Bin part;
    if (const auto* n = std::get_if<std::int32_t>(&it->second)) {
      part = encodeLongKey(*n);
    } else if (const auto* s = std::get_if<std::u16string>(&it->second)) {
      auto text = encodeGeneralTextKey(*s);
      if (!text) return text.status();
      part = std::move(*text);
    } else {
      return Status::error(Status::Code::kNotSupported, "Tipo de clave no admitido");
    }
    key.insert(key.end(), part.begin(), part.end());
  }
  return key;
}

void putPage(Bin& file, PageNumber n, const Bin& page) {
  std::copy(page.begin(), page.end(), file.begin() + static_cast<std::ptrdiff_t>(n) * kJet4PageSize);
}

}  // namespace

Result<std::vector<std::uint8_t>> EmptyDatabaseBuilder::build() const {
  DatabaseHeaderBuilder header(settings_.creationDate);
  header.setSortOrder(settings_.sortOrder, 0);
  header.setCodePage(settings_.codePage);
  KOV_RETURN_IF_ERROR(header.setPassword(settings_.password));

  const std::vector<TableSpec> tables = {objectsTable(settings_.creationDate), acesTable(),
                                         queriesTable(), relationshipsTable()};
  constexpr PageNumber kFirstTdefPage = catalog::kObjectsTablePage;  // tables on pages 2-5
  const PageNumber mapPage = kFirstTdefPage + static_cast<PageNumber>(tables.size());

  // The page plan: index roots of every table, then the data pages of the
  // tables that have rows.
  PageNumber next = mapPage + 1;
  std::vector<std::vector<PageNumber>> roots(tables.size());
  for (std::size_t t = 0; t < tables.size(); ++t) {
    for (std::size_t i = 0; i < tables[t].indexes.size(); ++i) roots[t].push_back(next++);
  }
  std::vector<PageNumber> dataPages(tables.size(), kNoPage);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    if (!tables[t].rows.empty()) dataPages[t] = next++;
  }
  const PageNumber pageCount = next;
  Bin file(static_cast<std::size_t>(pageCount) * kJet4PageSize, 0);

  DataPageBuilder maps(0);
  auto addMap = [&](const std::vector<PageNumber>& pages) -> Result<std::uint32_t> {
    UsageMapBuilder map;
    for (PageNumber p : pages) KOV_RETURN_IF_ERROR(map.add(p));
    auto row = maps.addRow(map.row());
    if (!row) return row.status();
    return makeRowPointer(mapPage, *row);
  };

  for (std::size_t t = 0; t < tables.size(); ++t) {
    const TableSpec& spec = tables[t];
    const PageNumber tdefPage = kFirstTdefPage + static_cast<PageNumber>(t);
    TableDefinitionBuilder tdef(spec.columns);
    tdef.setSystemTable(true);
    tdef.setRowCount(static_cast<std::uint32_t>(spec.rows.size()));

    // Rows, then the index entries that point at them.
    std::vector<IndexLeafBuilder> leaves(spec.indexes.size(), IndexLeafBuilder(tdefPage));
    if (dataPages[t] != kNoPage) {
      DataPageBuilder data(tdefPage);
      for (const Record& record : spec.rows) {
        auto row = rowOf(tdef.columns(), record);
        if (!row) return row.status();
        auto rowNumber = data.addRow(*row);
        if (!rowNumber) return rowNumber.status();
        for (std::size_t i = 0; i < spec.indexes.size(); ++i) {
          auto key = keyOf(spec.indexes[i], record);
          if (!key) return key.status();
          leaves[i].add(std::move(*key), makeRowPointer(dataPages[t], *rowNumber));
        }
      }
      putPage(file, dataPages[t], data.page());
    }

    // Usage maps in the engine's order: owned pages, free space, long-value
    // columns (pairs, by column number), indexes.
    std::vector<PageNumber> owned;
    if (dataPages[t] != kNoPage) owned.push_back(dataPages[t]);
    auto ownedMap = addMap(owned);
    if (!ownedMap) return ownedMap.status();
    auto freeMap = addMap(owned);
    if (!freeMap) return freeMap.status();
    tdef.setUsageMaps(*ownedMap, *freeMap);
    for (const ColumnDefinition& c : tdef.columns()) {
      if (!c.isLongValue()) continue;
      auto lvOwned = addMap({});
      if (!lvOwned) return lvOwned.status();
      auto lvFree = addMap({});
      if (!lvFree) return lvFree.status();
      tdef.setLongValueMaps(c.number, *lvOwned, *lvFree);
    }
    for (std::size_t i = 0; i < spec.indexes.size(); ++i) {
      auto indexMap = addMap({roots[t][i]});
      if (!indexMap) return indexMap.status();
      auto leaf = leaves[i].page();
      if (!leaf) return leaf.status();
      putPage(file, roots[t][i], *leaf);
      const IndexSpec& is = spec.indexes[i];
      tdef.addIndex({is.name, is.columns, is.flags, is.primaryKey, *indexMap, roots[t][i],
                     leaves[i].distinctKeys()});
    }
    auto tdefBytes = tdef.page();
    if (!tdefBytes) return tdefBytes.status();
    putPage(file, tdefPage, *tdefBytes);
  }
  putPage(file, mapPage, maps.page());

  // Page 1: row 0 the free pages (every page past the end of the file),
  // row 1 an empty map.
  DataPageBuilder global(usage_map::kGlobalMapPage);
  UsageMapBuilder freePages;
  freePages.addFrom(pageCount);
  if (auto r = global.addRow(freePages.row()); !r) return r.status();
  if (auto r = global.addRow(UsageMapBuilder().row()); !r) return r.status();
  putPage(file, usage_map::kGlobalMapPage, global.page());

  putPage(file, 0, header.page());
  return file;
}

}  // namespace kov::jet
