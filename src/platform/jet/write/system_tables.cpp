/*
 * Creates the engine's four system tables and their rows for a new database. declare must run
 * first: it registers the catalog, ACE, query and relationship schemas in that order, and
 * writeRows reaches each table by its position in ids_. addTable and relationships_ collect the
 * user objects. writeRows then adds catalog rows for the containers, the database object, the
 * system tables, the user tables and the relationships. Next come the access entries, then one
 * MSysRelationships row per relationship, each through addRecord and the writer's addRow.
 */
#include "platform/jet/write/system_tables.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <map>

#include "platform/jet/format/utf16.h"

namespace kov::jet {
namespace {

using Bin = std::vector<std::uint8_t>;

// Column flags of the engine's system tables.
constexpr std::uint8_t kFixedColumn = column_flag::kFixed | column_flag::kNullable |
                                      column_flag::kReplication;                 // 0x13
constexpr std::uint8_t kVariableColumn = column_flag::kNullable | column_flag::kReplication;  // 0x12
constexpr std::uint8_t kSidColumn = kVariableColumn | column_flag::kSystemBinary;            // 0x32

// Security ids and owners. Jet 4 stores them scrambled per file; these are
// one consistent set as the engine wrote it into an empty database. Jet 3
// stores them plainly; its set is the same one unscrambled.
struct Sids {
  Bin ownerOfDatabase, readOnly, inheritable, ownerOfObjects;
};
// Each set holds four two-byte ids; writeRows picks one set by version and uses it for every row.
const Sids kJet4Sids = {{0x64, 0x8B}, {0x65, 0x8B}, {0x65, 0x8E}, {0x65, 0x89}};
const Sids kJet3Sids = {{0x02, 0x01}, {0x03, 0x01}, {0x03, 0x04}, {0x03, 0x03}};

// MSysObjects column numbers.
enum : std::uint16_t { kObjId, kObjParentId, kObjName, kObjType, kObjDateCreate, kObjDateUpdate,
                       kObjOwner, kObjFlags };
// MSysACEs column numbers.
enum : std::uint16_t { kAceObjectId, kAceSid, kAceAcm, kAceInheritable };
// MSysRelationships column numbers.
enum : std::uint16_t { kRelName, kRelGrbit, kRelColumnCount, kRelColumnIndex, kRelObject,
                       kRelColumn, kRelReferencedObject, kRelReferencedColumn };

// Catalog type given to each relationship object.
constexpr std::int16_t kTypeRelationship = 8;
// Relationship objects take ids counting up from here, one per relationship in list order.
constexpr std::uint32_t kFirstSyntheticId = 0x80000000u;
constexpr std::uint32_t kFullAccess = 0x0FFFFF;

// A system index before layout: its column numbers, its index flags and whether its logical index
// is the primary key. systemSchema turns each one into a physical and a logical index with the
// same number.
struct IndexSpec {
  std::string name;
  std::vector<std::uint16_t> columns;
  std::uint8_t flags;
  bool primaryKey;
};

// Compares names byte by byte after std::tolower, so "id" and "Id" are equal and the stable sorts
// below keep their given order.
bool nameLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// A schema from columns in number order and indexes (one physical index each).
TableSchema systemSchema(JetVersion version, std::string name, std::vector<TableColumn> columns,
                         const std::vector<IndexSpec>& indexes) {
  // Layout runs while the columns are still in number order, before the Jet 4 name sort below
  // reorders the list.
  layOutColumns(columns);
  const bool jet4 = version == JetVersion::kJet4;
  for (TableColumn& c : columns) {
    // Jet 3 text and binary columns take 255 instead of kTextLength, and Jet 3 text and memo
    // columns get the Windows Latin-1 code page.
    if (!jet4 && (c.type == column_type::kText || c.type == column_type::kBinary)) c.length = 255;
    if (!jet4 && (c.type == column_type::kText || c.type == column_type::kMemo)) {
      c.codePage = kCodePageWindowsLatin1;
    }
  }
  TableSchema s;
  s.name = std::move(name);
  s.tableType = tdef::kSystemTable;
  s.columns = std::move(columns);
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    PhysicalIndex p;
    // Every system index column is ascending.
    for (std::uint16_t c : indexes[i].columns) p.columns.push_back({c, true});
    p.flags = indexes[i].flags;
    s.physicalIndexes.push_back(p);
    LogicalIndex l;
    l.name = indexes[i].name;
    // Logical and physical numbers both come from the spec's position, fixed before the name sort,
    // so a sorted logical index still points at its own physical index.
    l.number = static_cast<std::uint32_t>(i);
    l.physicalIndex = static_cast<std::uint32_t>(i);
    l.cascadeUpdates = writer::kLogicalIndexNoCascade;
    l.cascadeDeletes = writer::kLogicalIndexNoCascade;
    l.indexType = indexes[i].primaryKey ? writer::kLogicalIndexPrimaryKey : 0;
    s.logicalIndexes.push_back(l);
  }
  if (jet4) {
    // Only Jet 4 orders columns and logical indexes by name. Value positions then follow this
    // order, which is why addRecord finds them through positionOf.
    std::stable_sort(s.columns.begin(), s.columns.end(),
                     [](const TableColumn& a, const TableColumn& b) { return nameLess(a.name, b.name); });
    std::stable_sort(s.logicalIndexes.begin(), s.logicalIndexes.end(),
                     [](const LogicalIndex& a, const LogicalIndex& b) { return nameLess(a.name, b.name); });
  }
  return s;
}

TableColumn fixed(std::string name, std::uint8_t type, std::uint16_t length) {
  return makeColumn(std::move(name), type, length, kFixedColumn);
}
TableColumn variable(std::string name, std::uint8_t type, std::uint16_t length,
                     std::uint8_t flags = kVariableColumn) {
  return makeColumn(std::move(name), type, length, flags);
}

constexpr std::uint16_t kTextLength = 510;  // 255 characters (Jet 3: 255 bytes)

// The catalog has a primary key on Id and a unique index over ParentId then Name; the kObj* enum
// follows the first eight columns of this list.
TableSchema objectsSchema(JetVersion v) {
  return systemSchema(
      v, "MSysObjects",
      {fixed("Id", column_type::kLong, 4), fixed("ParentId", column_type::kLong, 4),
       variable("Name", column_type::kText, kTextLength), fixed("Type", column_type::kInteger, 2),
       fixed("DateCreate", column_type::kDateTime, 8), fixed("DateUpdate", column_type::kDateTime, 8),
       variable("Owner", column_type::kBinary, kTextLength, kSidColumn),
       fixed("Flags", column_type::kLong, 4), variable("Database", column_type::kMemo, 0),
       variable("Connect", column_type::kMemo, 0),
       variable("ForeignName", column_type::kText, kTextLength),
       variable("RmtInfoShort", column_type::kBinary, kTextLength),
       variable("RmtInfoLong", column_type::kOle, 0), variable("Lv", column_type::kOle, 0),
       variable("LvProp", column_type::kOle, 0), variable("LvModule", column_type::kOle, 0),
       variable("LvExtra", column_type::kOle, 0)},
      {{"ParentIdName", {kObjParentId, kObjName}, index_flag::kUnique, false},
       {"Id", {kObjId}, index_flag::kUnique, true}});
}

// The ObjectId index is required but not unique, since writeRows gives one object several access
// entries.
TableSchema acesSchema(JetVersion v) {
  return systemSchema(v, "MSysACEs",
                      {fixed("ObjectId", column_type::kLong, 4),
                       variable("SID", column_type::kBinary, kTextLength, kSidColumn),
                       fixed("ACM", column_type::kLong, 4),
                       fixed("FInheritable", column_type::kBoolean, 1)},
                      {{"ObjectId", {kAceObjectId}, index_flag::kRequired, false}});
}

// The primary key spans ObjectId, Attribute and Order, given here as the plain column numbers 0 to
// 2.
TableSchema queriesSchema(JetVersion v) {
  return systemSchema(
      v, "MSysQueries",
      {fixed("ObjectId", column_type::kLong, 4), fixed("Attribute", column_type::kByte, 1),
       variable("Order", column_type::kBinary, kTextLength),
       variable("Name1", column_type::kText, kTextLength),
       variable("Name2", column_type::kText, kTextLength),
       variable("Expression", column_type::kMemo, 0), fixed("Flag", column_type::kInteger, 2),
       fixed("LvExtra", column_type::kLong, 4)},
      {{"ObjectIdAttribute", {0, 1, 2}, index_flag::kUnique, true}});
}

// Each index skips nulls, so under indexHoldsRow a row with no value in that column gets no entry
// in it.
TableSchema relationshipsSchema(JetVersion v) {
  return systemSchema(
      v, "MSysRelationships",
      {variable("szRelationship", column_type::kText, kTextLength),
       fixed("grbit", column_type::kLong, 4), fixed("ccolumn", column_type::kLong, 4),
       fixed("icolumn", column_type::kLong, 4), variable("szObject", column_type::kText, kTextLength),
       variable("szColumn", column_type::kText, kTextLength),
       variable("szReferencedObject", column_type::kText, kTextLength),
       variable("szReferencedColumn", column_type::kText, kTextLength)},
      {{"szRelationship", {0}, index_flag::kIgnoreNulls, false},
       {"szObject", {4}, index_flag::kIgnoreNulls, false},
       {"szReferencedObject", {6}, index_flag::kIgnoreNulls, false}});
}

template <typename T>
Bin le(T value) {
  Bin out(sizeof(T));
  const auto u = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return out;
}

// A row by column number; absent columns are NULL, booleans true when listed.
struct Record {
  std::map<std::uint16_t, Bin> bytes;
  std::vector<std::uint16_t> trueBooleans;
};

// Maps column numbers to schema positions, which differ from the numbers once Jet 4 sorts columns
// by name. A listed Boolean is marked present, which stores true. Only the status of addRow is
// kept.
Status addRecord(DatabaseWriter& w, PageNumber table, const Record& r) {
  const TableSchema& s = *w.schema(table);
  std::vector<ColumnValue> values(s.columns.size());
  for (const auto& [n, b] : r.bytes) {
    const int pos = s.positionOf(n);
    if (pos < 0) return Error(ErrorCode::kInvalidArgument, "Columna inexistente");
    values[pos] = {true, b};
  }
  for (std::uint16_t n : r.trueBooleans) values[s.positionOf(n)].present = true;
  return w.addRow(table, values).status();
}

}  // namespace

// Jet 3 text goes through the code-page encoder. Jet 4 text goes from UTF-8 to UTF-16
// little-endian: "Id" becomes 49 00 64 00. Text that is not UTF-8 gives kInvalidArgument.
Result<std::vector<std::uint8_t>> storedText(JetVersion version, std::string_view utf8,
                                             const CodePageEncoder& codePage) {
  if (version == JetVersion::kJet3) return codePage.encode(utf8);
  auto utf16 = internal::utf8ToUtf16(utf8);
  if (!utf16) return Error(ErrorCode::kInvalidArgument, "Texto que no es UTF-8");
  return internal::utf16LeBytes(*utf16);
}

Status SystemTables::declare() {
  const JetVersion v = writer_.version();
  // This order fixes ids_ as 0 catalog, 1 ACEs, 2 queries and 3 relationships, which writeRows and
  // systemNames rely on.
  for (TableSchema s : {objectsSchema(v), acesSchema(v), queriesSchema(v), relationshipsSchema(v)}) {
    auto id = writer_.declareTable(std::move(s));
    if (!id.ok()) return id.error();
    ids_.push_back(*id);
  }
  // The catalog must be the first table declared and get the catalog's fixed page.
  if (ids_.front() != catalog::kObjectsTablePage) {
    return Error(ErrorCode::kInvalidArgument, "El catálogo debe ser la primera tabla");
  }
  return Status::OK();
}

void SystemTables::addTable(PageNumber id, std::string name) {
  userTables_.push_back({id, std::move(name)});
}

Status SystemTables::writeRows() {
  using namespace writer;
  const JetVersion v = writer_.version();
  const Sids& sid = v == JetVersion::kJet4 ? kJet4Sids : kJet3Sids;
  const CodePageEncoder codePage;
  auto text = [&](const std::string& s) -> Result<Bin> { return storedText(v, s, codePage); };

  auto object = [&](std::uint32_t id, std::uint32_t parent, const std::string& name,
                    std::int16_t type, const Bin& owner, std::uint32_t flags) -> Status {
    auto n = text(name);
    if (!n.ok()) return n.error();
    // Creation and update times both take date_, stored as the 8 bytes of the double.
    Record r;
    r.bytes = {{kObjId, le(id)},
               {kObjParentId, le(parent)},
               {kObjName, *n},
               {kObjType, le(static_cast<std::uint16_t>(type))},
               {kObjDateCreate, le(std::bit_cast<std::uint64_t>(date_))},
               {kObjDateUpdate, le(std::bit_cast<std::uint64_t>(date_))},
               {kObjOwner, owner},
               {kObjFlags, le(flags)}};
    return addRecord(writer_, ids_[0], r);
  };
  const std::uint32_t system = catalog::kFlagEngineSystem;
  // The containers come first under the root, then the database object under Databases, then the
  // tables under Tables. System rows carry the engine-system flag; user tables and relationships
  // carry 0.
  KOV_RETURN_IF_ERROR(object(kTablesContainerId, kRootObjectId, "Tables", kTypeContainer, sid.ownerOfObjects, system));
  KOV_RETURN_IF_ERROR(object(kDatabasesContainerId, kRootObjectId, "Databases", kTypeContainer, sid.ownerOfObjects, system));
  KOV_RETURN_IF_ERROR(object(kRelationshipsContainerId, kRootObjectId, "Relationships", kTypeContainer,
                             sid.ownerOfObjects, system));
  KOV_RETURN_IF_ERROR(object(kDatabaseObjectId, kDatabasesContainerId, "MSysDb", kTypeDatabaseObject,
                             sid.ownerOfDatabase, system));
  const char* systemNames[] = {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"};
  // ids_ and systemNames share the order set in declare.
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    KOV_RETURN_IF_ERROR(object(ids_[i], kTablesContainerId, systemNames[i], catalog::kTypeTable,
                               sid.ownerOfObjects, system));
  }
  for (const UserTable& t : userTables_) {
    KOV_RETURN_IF_ERROR(object(t.id, kTablesContainerId, t.name, catalog::kTypeTable, sid.ownerOfObjects, 0));
  }
  // With two relationships the ids are 0x80000000 and 0x80000001.
  std::uint32_t synthetic = kFirstSyntheticId;
  for (const Relationship& r : relationships_) {
    KOV_RETURN_IF_ERROR(object(synthetic++, kRelationshipsContainerId, r.name, kTypeRelationship,
                               sid.ownerOfObjects, 0));
  }

  auto ace = [&](std::uint32_t objectId, const Bin& who, std::uint32_t acm, bool inheritable) {
    Record r;
    r.bytes = {{kAceObjectId, le(objectId)}, {kAceSid, who}, {kAceAcm, le(acm)}};
    if (inheritable) r.trueBooleans.push_back(kAceInheritable);
    return addRecord(writer_, ids_[1], r);
  };
  // Each access entry names an object, a security id, an access mask and an inheritable flag; the
  // flag is set through the Boolean column's mask bit in addRecord.
  const PageNumber objects = ids_[0], aces = ids_[1], queries = ids_[2], relationships = ids_[3];
  KOV_RETURN_IF_ERROR(ace(objects, sid.ownerOfDatabase, 0x060000, false));
  KOV_RETURN_IF_ERROR(ace(aces, sid.ownerOfDatabase, 0x060000, false));
  KOV_RETURN_IF_ERROR(ace(queries, sid.ownerOfDatabase, 0x060000, false));
  KOV_RETURN_IF_ERROR(ace(relationships, sid.ownerOfDatabase, 0x0E0000, false));
  KOV_RETURN_IF_ERROR(ace(kTablesContainerId, sid.inheritable, 0x0F00FE, true));
  KOV_RETURN_IF_ERROR(ace(kTablesContainerId, sid.ownerOfDatabase, 0x060001, false));
  KOV_RETURN_IF_ERROR(ace(kRelationshipsContainerId, sid.inheritable, 0x0F00FE, true));
  KOV_RETURN_IF_ERROR(ace(kRelationshipsContainerId, sid.ownerOfDatabase, 0x060001, false));
  KOV_RETURN_IF_ERROR(ace(kDatabasesContainerId, sid.ownerOfDatabase, 0x060000, false));
  KOV_RETURN_IF_ERROR(ace(kDatabaseObjectId, sid.ownerOfDatabase, 0x06000E, false));
  KOV_RETURN_IF_ERROR(ace(kDatabaseObjectId, sid.readOnly, 0x00000E, false));
  KOV_RETURN_IF_ERROR(ace(queries, sid.readOnly, 0x000014, false));
  KOV_RETURN_IF_ERROR(ace(relationships, sid.readOnly, 0x000014, false));
  KOV_RETURN_IF_ERROR(ace(objects, sid.readOnly, 0x000014, false));
  KOV_RETURN_IF_ERROR(ace(kTablesContainerId, sid.readOnly, 0x0FFEFF, true));
  KOV_RETURN_IF_ERROR(ace(kRelationshipsContainerId, sid.readOnly, kFullAccess, true));
  // Each user table gets one entry for the read-only id with kFullAccess, not inheritable.
  for (const UserTable& t : userTables_) KOV_RETURN_IF_ERROR(ace(t.id, sid.readOnly, kFullAccess, false));

  for (const Relationship& rel : relationships_) {
    Record r;
    // put converts text for the version and stops the row at the first conversion error.
    auto put = [&](std::uint16_t column, const std::string& s) -> Status {
      auto b = text(s);
      if (!b.ok()) return b.error();
      r.bytes[column] = std::move(*b);
      return Status::OK();
    };
    KOV_RETURN_IF_ERROR(put(kRelName, rel.name));
    KOV_RETURN_IF_ERROR(put(kRelObject, rel.table));
    KOV_RETURN_IF_ERROR(put(kRelColumn, rel.column));
    KOV_RETURN_IF_ERROR(put(kRelReferencedObject, rel.referencedTable));
    KOV_RETURN_IF_ERROR(put(kRelReferencedColumn, rel.referencedColumn));
    // Each relationship is stored as one column pair: grbit 0, column count 1, column index 0.
    r.bytes[kRelGrbit] = le(std::uint32_t{0});
    r.bytes[kRelColumnCount] = le(std::uint32_t{1});
    r.bytes[kRelColumnIndex] = le(std::uint32_t{0});
    KOV_RETURN_IF_ERROR(addRecord(writer_, relationships, r));
  }
  return Status::OK();
}

}  // namespace kov::jet
