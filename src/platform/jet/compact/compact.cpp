#include "platform/jet/compact/compact.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/jet/check/check.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/long_value.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/index_key_builder.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using Bin = std::vector<std::uint8_t>;

CompactResult failed(CompactFailure failure, Status status, PageNumber table = kNoPage) {
  CompactResult r;
  r.failure = failure;
  r.table = table;
  r.status = std::move(status);
  return r;
}

CompactFailure readFailure(const Status& s) {
  return s.code() == Status::Code::kCorrupt ? CompactFailure::kDamaged : CompactFailure::kIo;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Long columns of system tables that hold object Ids (a table's Id is its
// tdef page, so it changes with the compaction).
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
  for (const auto& [t, c] : kColumns)
    if (equalsIgnoringCase(table, t) && equalsIgnoringCase(column, c)) return true;
  return false;
}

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

// One decoded row: each column's stored bytes (long values resolved) with
// object Ids replaced through `ids` where the column holds them.
struct RowValues {
  std::vector<ColumnValue> values;
  std::vector<ColumnValue> original;  // before replacing object Ids
  std::vector<Bin> owned;
};

Status readRow(const Table& t, const RowDecoder& decoder, const PageReader& pages,
               const ScannedRow& row, const IdMap* ids, RowValues& out) {
  const TableDefinition& def = t.definition;
  auto layout = decoder.layout(row.bytes, row.dataPage);
  if (!layout) return layout.error();
  const std::size_t n = def.columns().size();
  out.values.assign(n, {});
  out.owned.assign(n, {});
  for (std::size_t c = 0; c < n; ++c) {
    const TableColumn& col = def.columns()[c];
    ColumnValue& v = out.values[c];
    v.present = layout->present(col.number);
    if (!v.present || col.type == column_type::kBoolean) continue;
    if (col.isFixed()) {
      if (layout->fixedStart + col.fixedOffset + col.length > row.bytes.size())
        return Error(ErrorCode::kCorrupt, "fila más corta que sus columnas fijas");
      v.bytes = row.bytes.subspan(layout->fixedStart + col.fixedOffset, col.length);
      continue;
    }
    const auto [start, end] = layout->varSlots[col.varIndex];
    const Bytes slot = row.bytes.subspan(start, end - start);
    if (col.isLongValue() && !slot.empty()) {
      auto value = readLongValue(pages, slot, row.dataPage);
      if (!value) return value.error();
      out.owned[c] = std::move(*value);
      v.bytes = out.owned[c];
    } else {
      v.bytes = slot;
    }
  }
  out.original = out.values;
  if (ids && t.anyRemapped) {
    for (std::size_t c = 0; c < n; ++c) {
      ColumnValue& v = out.values[c];
      if (!t.remapped[c] || !v.present || v.bytes.size() != 4) continue;
      const std::int32_t old = static_cast<std::int32_t>(le32(v.bytes.data()));
      auto it = ids->find(old);
      if (it == ids->end()) continue;
      out.owned[c].resize(4);
      putU32(MutableBytes(out.owned[c]), 0, static_cast<std::uint32_t>(it->second));
      v.bytes = out.owned[c];
    }
  }
  return Status::ok();
}

int positionOf(const TableDefinition& def, std::uint16_t number) {
  for (std::size_t i = 0; i < def.columns().size(); ++i)
    if (def.columns()[i].number == number) return static_cast<int>(i);
  return -1;
}

// A copy of `row` that owns all its bytes.
RowValues deepCopy(const RowValues& row) {
  RowValues out;
  const std::size_t n = row.values.size();
  out.owned.resize(2 * n);
  out.values = row.values;
  out.original = row.original;
  for (std::size_t k = 0; k < n; ++k) {
    out.owned[k].assign(row.values[k].bytes.begin(), row.values[k].bytes.end());
    out.values[k].bytes = out.owned[k];
    out.owned[n + k].assign(row.original[k].bytes.begin(), row.original[k].bytes.end());
    out.original[k].bytes = out.owned[n + k];
  }
  return out;
}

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

// fixed_off of a variable column is junk the writer does not keep.
bool sameColumn(const TableColumn& a, const TableColumn& b) {
  return a.name == b.name && a.type == b.type && a.number == b.number &&
         a.varIndex == b.varIndex &&
         (!a.isFixed() || a.fixedOffset == b.fixedOffset) && a.length == b.length &&
         a.flags == b.flags && a.extFlags == b.extFlags && a.precision == b.precision &&
         a.scale == b.scale && a.sortOrder == b.sortOrder && a.codePage == b.codePage;
}

bool sameDefinition(const TableDefinition& a, const TableDefinition& b,
                    const std::map<PageNumber, PageNumber>& pages) {
  if (a.tableType() != b.tableType() || a.maxColumns() != b.maxColumns() ||
      a.autoNumber() != b.autoNumber() || a.columns().size() != b.columns().size() ||
      a.physicalIndexes().size() != b.physicalIndexes().size() ||
      a.logicalIndexes().size() != b.logicalIndexes().size())
    return false;
  for (std::size_t i = 0; i < a.columns().size(); ++i)
    if (!sameColumn(a.columns()[i], b.columns()[i])) return false;
  for (std::size_t i = 0; i < a.physicalIndexes().size(); ++i) {
    const PhysicalIndex& x = a.physicalIndexes()[i];
    const PhysicalIndex& y = b.physicalIndexes()[i];
    if (x.flags != y.flags || x.columns.size() != y.columns.size()) return false;
    for (std::size_t k = 0; k < x.columns.size(); ++k)
      if (x.columns[k].column != y.columns[k].column ||
          x.columns[k].ascending != y.columns[k].ascending)
        return false;
  }
  for (std::size_t i = 0; i < a.logicalIndexes().size(); ++i) {
    const LogicalIndex& x = a.logicalIndexes()[i];
    const LogicalIndex& y = b.logicalIndexes()[i];
    auto it = pages.find(x.relatedTable);
    const PageNumber related = it == pages.end() ? kNoPage : it->second;
    if (x.name != y.name || x.number != y.number || x.physicalIndex != y.physicalIndex ||
        x.relatedTableType != y.relatedTableType || x.relatedIndex != y.relatedIndex ||
        related != y.relatedTable || x.cascadeUpdates != y.cascadeUpdates ||
        x.cascadeDeletes != y.cascadeDeletes || x.indexType != y.indexType)
      return false;
  }
  return true;
}

bool sameHeader(const DatabaseHeader& a, const DatabaseHeader& b) {
  return a.version == b.version && a.pageSize == b.pageSize && a.sortOrder == b.sortOrder &&
         a.sortOrderVersion == b.sortOrderVersion && a.codePage == b.codePage &&
         a.databaseKey == b.databaseKey && a.build == b.build &&
         a.creationDate == b.creationDate && a.passwordSet == b.passwordSet &&
         a.password == b.password;
}

class Progress {
 public:
  Progress(const CompactOptions& options, std::uint64_t total) : options_(options), total_(total) {}
  void advance(std::uint64_t pages) {
    done_ = std::min(total_, done_ + pages);
    if (options_.progress) options_.progress(done_, total_);
  }
  void to(std::uint64_t done) { advance(done > done_ ? done - done_ : 0); }
  std::uint64_t total() const { return total_; }

 private:
  const CompactOptions& options_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
};

using Entry = std::pair<Bin, std::uint64_t>;  // key, row ordinal

// Every entry of `index` as (key, ordinal of its row), sorted; the key passes
// through `rewrite` when given. kCorrupt when an entry names no live row.
Status indexEntries(const PageReader& pages, const PhysicalIndex& index, PageNumber owner,
                    const std::unordered_map<std::uint32_t, std::uint64_t>& ordinals,
                    const std::function<Result<Bin>(const IndexEntry&)>& rewrite,
                    std::vector<Entry>& out) {
  out.clear();
  Status failure;
  KOV_RETURN_IF_ERROR(IndexTree::walk(
      pages, index, owner,
      [&](const IndexEntry& e) {
        if (!failure) return;
        auto it = ordinals.find(makeRowPointer(e.page, e.row));
        if (it == ordinals.end()) {
          failure = Error(ErrorCode::kCorrupt, "entrada de índice sin fila");
          return;
        }
        if (rewrite) {
          auto key = rewrite(e);
          if (!key) {
            failure = key.status();
            return;
          }
          out.emplace_back(std::move(*key), it->second);
        } else {
          out.emplace_back(e.key, it->second);
        }
      },
      nullptr, nullptr));
  KOV_RETURN_IF_ERROR(failure);
  std::sort(out.begin(), out.end());
  return Status::ok();
}

// Compares the written file with the source, table by table.
CompactResult verify(const Database& source, const fs::path& copyPath,
                     std::vector<Table>& tables, const IdMap& ids, Progress& progress) {
  auto copy = Database::open(copyPath);
  if (!copy)
    return failed(CompactFailure::kVerification, copy.status());
  if (!sameHeader(source.header(), (*copy)->header()))
    return failed(CompactFailure::kVerification,
                  Error(ErrorCode::kCorrupt, "la cabecera de la copia difiere"));
  std::vector<const CatalogEntry*> copied = (*copy)->tables(true);
  std::sort(copied.begin(), copied.end(),
            [](const CatalogEntry* a, const CatalogEntry* b) { return a->tablePage() < b->tablePage(); });
  if (copied.size() != tables.size())
    return failed(CompactFailure::kVerification,
                  Error(ErrorCode::kCorrupt, "la copia no tiene las mismas tablas"));
  std::map<PageNumber, PageNumber> pages;
  for (const Table& t : tables) pages[t.definition.firstPage()] = t.newPage;

  const PageReader& from = source.pages();
  const PageReader& to = (*copy)->pages();
  const JetVersion version = source.header().version;
  RowValues a, b;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Table& t = tables[i];
    const PageNumber id = t.definition.firstPage();
    auto differs = [&](const char* what) {
      return failed(CompactFailure::kVerification,
                    Error(ErrorCode::kCorrupt, what), id);
    };
    if (copied[i]->name != t.name || copied[i]->tablePage() != t.newPage)
      return differs("la tabla no está en la copia");
    auto def = (*copy)->readTable(*copied[i]);
    if (!def) return failed(CompactFailure::kVerification, def.status(), id);
    if (!sameDefinition(t.definition, *def, pages)) return differs("la definición de la tabla difiere");
    Table c{t.name, std::move(*def), 0, t.newPage, t.remapped, t.anyRemapped};

    auto scanA = TableScan::open(from, t.definition);
    if (!scanA) return failed(CompactFailure::kDamaged, scanA.status(), id);
    auto scanB = TableScan::open(to, c.definition);
    if (!scanB) return failed(CompactFailure::kVerification, scanB.status(), id);
    RowDecoder decA(t.definition, from, source.codePage());
    RowDecoder decB(c.definition, to, (*copy)->codePage());
    std::unordered_map<std::uint32_t, std::uint64_t> ordA, ordB;
    std::unordered_map<std::uint32_t, RowValues> remappedRows;  // only for tables with Ids
    for (std::uint64_t n = 0;; ++n) {
      auto ra = scanA->next();
      if (!ra) return failed(CompactFailure::kDamaged, ra.status(), id);
      auto rb = scanB->next();
      if (!rb) return failed(CompactFailure::kVerification, rb.status(), id);
      if (!*ra || !*rb) {
        if (*ra || *rb) return differs("la copia no tiene las mismas filas");
        break;
      }
      Status s = readRow(t, decA, from, **ra, &ids, a);
      if (!s) return failed(CompactFailure::kDamaged, s, id);
      s = readRow(c, decB, to, **rb, nullptr, b);
      if (!s) return failed(CompactFailure::kVerification, s, id);
      for (std::size_t k = 0; k < a.values.size(); ++k) {
        if (a.values[k].present != b.values[k].present ||
            !std::equal(a.values[k].bytes.begin(), a.values[k].bytes.end(),
                        b.values[k].bytes.begin(), b.values[k].bytes.end()))
          return differs("una fila de la copia difiere");
      }
      const std::uint32_t pa = makeRowPointer((*ra)->page, (*ra)->row);
      ordA[pa] = n;
      ordB[makeRowPointer((*rb)->page, (*rb)->row)] = n;
      if (t.anyRemapped) {
        remappedRows[pa] = deepCopy(a);
      }
    }
    progress.advance(scanA->ownedPages().pages().size());

    std::vector<Entry> ea, eb;
    for (std::size_t k = 0; k < t.definition.physicalIndexes().size(); ++k) {
      const PhysicalIndex& index = t.definition.physicalIndexes()[k];
      std::function<Result<Bin>(const IndexEntry&)> rewrite;
      if (t.anyRemapped) {
        rewrite = [&](const IndexEntry& e) -> Result<Bin> {
          auto it = remappedRows.find(makeRowPointer(e.page, e.row));
          if (it == remappedRows.end())
            return Error(ErrorCode::kCorrupt, "entrada de índice sin fila");
          return remapKey(version, t, index, e.key, it->second);
        };
      }
      Status s = indexEntries(from, index, t.definition.firstPage(), ordA, rewrite, ea);
      if (!s) return failed(CompactFailure::kDamaged, s, id);
      s = indexEntries(to, c.definition.physicalIndexes()[k], c.definition.firstPage(), ordB, {}, eb);
      if (!s) return failed(CompactFailure::kVerification, s, id);
      if (ea != eb) return differs("las entradas de un índice de la copia difieren");
    }
  }
  CompactResult ok;
  ok.destinationPages = to.pageCount();
  return ok;
}

}  // namespace

CompactResult compactDatabase(const fs::path& source, const fs::path& destination,
                              const CompactOptions& options) {
  FileSystem& files = options.files ? *options.files : FileSystem::posix();
  std::error_code ec;
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found)
    return failed(CompactFailure::kDestinationExists, fileFailure(EEXIST));

  auto db = Database::open(source);
  if (!db) return failed(readFailure(db.status()), db.status());
  const DatabaseHeader& header = (*db)->header();
  if (!header.password.empty() && header.password != options.password)
    return failed(CompactFailure::kWrongPassword,
                  Error(ErrorCode::kInvalidArgument, "No es una contraseña válida."));
  const PageReader& pages = (*db)->pages();

  // A source the check finds fault with is not copied: what the copy would
  // hold of it is a guess.
  auto report = checkDatabase(source);
  if (!report) return failed(readFailure(report.status()), report.status());
  if (!report->clean()) {
    return failed(CompactFailure::kDamaged, faultError(report->findings.front()));
  }

  Progress progress(options, 2 * std::uint64_t{pages.pageCount()});
  auto page0 = pages.read(0);
  if (!page0) return failed(readFailure(page0.status()), page0.status());
  auto builder = DatabaseHeaderBuilder::preserving(**page0);
  if (!builder) return failed(CompactFailure::kDamaged, builder.status());

  std::vector<Table> tables;
  for (const CatalogEntry* e : (*db)->tables(true)) {
    auto def = (*db)->readTable(*e);
    if (!def) return failed(readFailure(def.status()), def.status(), e->tablePage());
    Table t{e->name, std::move(*def), e->id, kNoPage, {}, false};
    t.remapped.resize(t.definition.columns().size());
    for (std::size_t c = 0; c < t.remapped.size(); ++c) {
      const TableColumn& col = t.definition.columns()[c];
      t.remapped[c] = col.type == column_type::kLong && holdsObjectId(t.name, col.name);
      t.anyRemapped = t.anyRemapped || t.remapped[c];
    }
    tables.push_back(std::move(t));
  }
  std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
    return a.definition.firstPage() < b.definition.firstPage();
  });
  if (tables.empty() || tables.front().definition.firstPage() != 2)
    return failed(CompactFailure::kDamaged,
                  Error(ErrorCode::kCorrupt, "el catálogo no está en la página 2"));

  auto atomic = AtomicFile::open(files, destination, AtomicMode::kCreate);
  if (!atomic) {
    const bool exists = fs::symlink_status(destination, ec).type() != fs::file_type::not_found;
    return failed(exists ? CompactFailure::kDestinationExists : CompactFailure::kIo,
                  atomic.status());
  }
  DatabaseWriter writer((*atomic)->file(), std::move(*builder));

  IdMap ids;
  std::map<PageNumber, PageNumber> newPages;
  for (Table& t : tables) {
    const PageNumber id = t.definition.firstPage();
    auto declared = writer.declareTable(schemaOf(t.definition, t.name));
    if (!declared) return failed(CompactFailure::kNotSupported, declared.status(), id);
    t.newPage = *declared;
    newPages[id] = *declared;
    ids[t.oldId] = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(t.oldId) & ~catalog::kObjectIdPageMask) | *declared);
  }
  for (Table& t : tables) {
    const auto& logical = t.definition.logicalIndexes();
    for (std::size_t i = 0; i < logical.size(); ++i) {
      auto it = newPages.find(logical[i].relatedTable);
      Status s = writer.setRelatedTable(t.newPage, i, it == newPages.end() ? kNoPage : it->second);
      if (!s) return failed(CompactFailure::kNotSupported, s, t.definition.firstPage());
    }
  }

  const JetVersion version = header.version;
  RowValues row;
  for (Table& t : tables) {
    const TableDefinition& def = t.definition;
    const PageNumber id = def.firstPage();
    std::vector<std::unordered_map<std::uint32_t, Bin>> keys(def.physicalIndexes().size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Status s = IndexTree::walk(
          pages, def.physicalIndexes()[i], id,
          [&](const IndexEntry& e) { keys[i][makeRowPointer(e.page, e.row)] = e.key; }, nullptr,
          nullptr);
      if (!s) return failed(readFailure(s), s, id);
    }
    auto scan = TableScan::open(pages, def);
    if (!scan) return failed(readFailure(scan.status()), scan.status(), id);
    RowDecoder decoder(def, pages, (*db)->codePage());
    std::vector<Bin> newKeys(keys.size());
    std::vector<std::optional<Bytes>> rowKeys(keys.size());
    for (;;) {
      auto next = scan->next();
      if (!next) return failed(readFailure(next.status()), next.status(), id);
      if (!*next) break;
      Status s = readRow(t, decoder, pages, **next, &ids, row);
      if (!s) return failed(readFailure(s), s, id);
      const std::uint32_t pointer = makeRowPointer((*next)->page, (*next)->row);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        rowKeys[i].reset();
        auto it = keys[i].find(pointer);
        if (it == keys[i].end()) continue;
        if (t.anyRemapped) {
          auto key = remapKey(version, t, def.physicalIndexes()[i], it->second, row);
          if (!key) return failed(key.status().code() == Status::Code::kNotSupported
                                      ? CompactFailure::kNotSupported
                                      : CompactFailure::kDamaged,
                                  key.status(), id);
          newKeys[i] = std::move(*key);
          rowKeys[i] = Bytes(newKeys[i]);
        } else {
          rowKeys[i] = Bytes(it->second);
        }
      }
      auto added = writer.addRow(t.newPage, row.values, rowKeys);
      if (!added) return failed(CompactFailure::kNotSupported, added.status(), id);
    }
    progress.advance(scan->ownedPages().pages().size());
  }
  Status finished = writer.finish();
  if (!finished) return failed(CompactFailure::kIo, finished);
  progress.to(pages.pageCount());

  CompactResult verified = verify(**db, (*atomic)->temporaryPath(), tables, ids, progress);
  if (!verified.ok()) {
    (*atomic)->discard();
    return verified;
  }
  Status committed = (*atomic)->commit();
  if (!committed) {
    const bool exists = fs::symlink_status(destination, ec).type() != fs::file_type::not_found;
    return failed(exists ? CompactFailure::kDestinationExists : CompactFailure::kIo, committed);
  }
  progress.to(progress.total());
  verified.sourcePages = pages.pageCount();
  return verified;
}

std::string compactFailureText(const CompactResult& r) {
  switch (r.failure) {
    case CompactFailure::kNone:
      return {};
    case CompactFailure::kWrongPassword:
      return "No es una contraseña válida.";
    case CompactFailure::kDestinationExists:
      return "La base de datos de destino ya existe.";
    case CompactFailure::kDamaged:
      return "La base de datos de origen está dañada: " + describeStatus(r.status);
    case CompactFailure::kVerification:
      return "La copia compactada no coincide con el origen" +
             (r.table != kNoPage ? " (tabla " + std::to_string(r.table) + ")" : std::string()) +
             ": " + describeStatus(r.status) + ". No se ha creado el destino.";
    case CompactFailure::kNotSupported:
      return "No se puede compactar esta base de datos: " + describeStatus(r.status);
    case CompactFailure::kIo:
      return "No se puede compactar la base de datos: " + describeStatus(r.status);
  }
  return {};
}

}  // namespace kov::jet
