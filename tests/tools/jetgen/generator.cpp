/*
 * Writes a deterministic Jet 3 or Jet 4 database of three related tables through DatabaseWriter.
 * generate builds the empty header, declares the system tables and then the three user tables,
 * links the two foreign-key indexes to each other's table, and writes the system rows. It then
 * appends groups of rows until the group count or the size estimate is reached, and calls finish
 * last. Every random draw, including whether a row is deleted, comes from one Random that Writer
 * owns and seeds with Options::seed. Because of this, equal options give equal bytes, and the
 * omitted-deletions run keeps the same live rows.
 */
#include "generator.h"

#include <bit>
#include <optional>
#include <random>
#include <vector>

#include "platform/jet/format/utf16.h"
#include "platform/jet/write/database_writer.h"
#include "platform/jet/write/empty_database_builder.h"
#include "platform/jet/write/system_tables.h"

namespace kov::jetgen {
namespace {

using namespace jet;
using Bin = std::vector<std::uint8_t>;

// Fixed-width columns also allow null; variable-width columns carry only the nullable flag.
constexpr std::uint8_t kFixed = column_flag::kFixed | column_flag::kNullable;
constexpr std::uint8_t kVariable = column_flag::kNullable;

const char* const kWords[] = {
    "alfa", "barco", "campo", "datos", "enero", "fuente", "gasto", "hierro", "isla", "junta",
    "kilo", "lote", "mesa", "norte", "orden", "papel", "queso", "ruta", "saldo", "tierra",
    "unidad", "valle", "zona", "cobro", "pago", "cuenta", "banco", "venta", "compra", "factura"};

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // n must be non-zero because the draw is taken modulo n; below(100), for example, gives 0..99.
  std::uint64_t below(std::uint64_t n) { return engine_() % n; }
  // Joins count words drawn from kWords with single spaces; a count of 0 gives an empty string.
  std::string words(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
      if (i) s += ' ';
      s += kWords[below(std::size(kWords))];
    }
    return s;
  }

 private:
  std::mt19937_64 engine_;
};

// Length is given in characters. For Jet 4 text it becomes 2 * length (Nombre's 50 becomes 100)
// and the column is flagged for compressed Unicode; Jet 3 text and memo columns get the Windows
// Latin-1 code page instead.
TableColumn column(const char* name, std::uint8_t type, std::uint16_t length, std::uint8_t flags,
                   JetVersion v) {
  TableColumn c = makeColumn(name, type, length, flags);
  const bool text = type == column_type::kText || type == column_type::kMemo;
  if (text && v == JetVersion::kJet4) c.extFlags = kColumnExtCompressedUnicode;
  if (text && v == JetVersion::kJet3) c.codePage = kCodePageWindowsLatin1;
  if (type == column_type::kText && v == JetVersion::kJet4) c.length = static_cast<std::uint16_t>(2 * length);
  return c;
}

// Lists the columns in the order given, each with the flag true, so productos' index on Nombre
// then Precio is compound.
PhysicalIndex index(std::vector<std::uint16_t> columns, std::uint8_t flags) {
  PhysicalIndex p;
  for (std::uint16_t c : columns) p.columns.push_back({c, true});
  p.flags = flags;
  return p;
}

// Defaults both cascades to kLogicalIndexNoCascade; the foreign-key indexes of clientes and
// facturas overwrite them with 0 afterwards.
LogicalIndex logical(std::string name, std::uint32_t number, std::uint32_t physical,
                     std::uint8_t type) {
  LogicalIndex l;
  l.name = std::move(name);
  l.number = number;
  l.physicalIndex = physical;
  l.indexType = type;
  l.cascadeUpdates = writer::kLogicalIndexNoCascade;
  l.cascadeDeletes = writer::kLogicalIndexNoCascade;
  return l;
}

// Column numbers.
enum : std::uint16_t { kCliId, kCliNombre, kCliAlta, kCliSaldo, kCliNotas, kCliActivo };
// These numbers are each column's place in its schema's column list, and also the index into the
// cells and present vectors that generate fills.
enum : std::uint16_t { kFacId, kFacCliente, kFacFecha, kFacImporte, kFacConcepto, kFacObservaciones };
enum : std::uint16_t { kProId, kProNombre, kProPrecio, kProAlta, kProDescripcion };

constexpr std::uint8_t kForeignKey = 2;

// Logical index 2 is the foreign-key side. Here it sits on physical index 0 (Id) and names index 2
// of Facturas, while Facturas' index 2 names index 2 here. generate then sets the related table of
// each through setRelatedTable.
TableSchema clientes(JetVersion v) {
  TableSchema s;
  s.name = "Clientes";
  s.columns = {column("Id", column_type::kLong, 4, kFixed | column_flag::kAutoNumber, v),
               column("Nombre", column_type::kText, 50, kVariable, v),
               column("Alta", column_type::kDateTime, 8, kFixed, v),
               column("Saldo", column_type::kCurrency, 8, kFixed, v),
               column("Notas", column_type::kMemo, 0, kVariable, v),
               column("Activo", column_type::kBoolean, 1, kFixed, v)};
  // Runs on the complete column list before the schema is declared; Writer::add later relies on
  // positionOf for these columns.
  layOutColumns(s.columns);
  s.physicalIndexes = {index({kCliId}, index_flag::kUnique | index_flag::kRequired),
                       index({kCliNombre}, 0)};
  s.logicalIndexes = {logical("PrimaryKey", 0, 0, writer::kLogicalIndexPrimaryKey),
                      logical("Nombre", 1, 1, 0), logical(".rB", 2, 0, kForeignKey)};
  s.logicalIndexes[2].relatedTableType = 1;
  s.logicalIndexes[2].relatedIndex = 2;  // Facturas' index "ClientesFacturas"
  s.logicalIndexes[2].cascadeUpdates = 0;
  s.logicalIndexes[2].cascadeDeletes = 0;
  return s;
}

TableSchema facturas(JetVersion v) {
  TableSchema s;
  s.name = "Facturas";
  s.columns = {column("Id", column_type::kLong, 4, kFixed | column_flag::kAutoNumber, v),
               column("ClienteId", column_type::kLong, 4, kFixed, v),
               column("Fecha", column_type::kDateTime, 8, kFixed, v),
               column("Importe", column_type::kCurrency, 8, kFixed, v),
               column("Concepto", column_type::kText, 100, kVariable, v),
               column("Observaciones", column_type::kMemo, 0, kVariable, v)};
  layOutColumns(s.columns);
  s.physicalIndexes = {index({kFacId}, index_flag::kUnique | index_flag::kRequired),
                       index({kFacCliente}, 0), index({kFacFecha}, 0)};
  // "ClienteId" and "ClientesFacturas" share physical index 1 on the ClienteId column.
  s.logicalIndexes = {logical("PrimaryKey", 0, 0, writer::kLogicalIndexPrimaryKey),
                      logical("ClienteId", 1, 1, 0), logical("ClientesFacturas", 2, 1, kForeignKey),
                      logical("Fecha", 3, 2, 0)};
  s.logicalIndexes[2].relatedTableType = 2;
  s.logicalIndexes[2].relatedIndex = 2;  // Clientes' index ".rB"
  s.logicalIndexes[2].cascadeUpdates = 0;
  s.logicalIndexes[2].cascadeDeletes = 0;
  return s;
}

TableSchema productos(JetVersion v) {
  TableSchema s;
  s.name = "Productos";
  s.columns = {column("Id", column_type::kLong, 4, kFixed | column_flag::kAutoNumber, v),
               column("Nombre", column_type::kText, 80, kVariable, v),
               column("Precio", column_type::kCurrency, 8, kFixed, v),
               column("Alta", column_type::kDateTime, 8, kFixed, v),
               column("Descripcion", column_type::kMemo, 0, kVariable, v)};
  layOutColumns(s.columns);
  s.physicalIndexes = {index({kProId}, index_flag::kUnique | index_flag::kRequired),
                       index({kProNombre, kProPrecio}, 0)};
  s.logicalIndexes = {logical("PrimaryKey", 0, 0, writer::kLogicalIndexPrimaryKey),
                      logical("NombrePrecio", 1, 1, 0)};
  return s;
}

// Returns the low sizeof(T) bytes of value, lowest first. A negative int64 keeps its
// two's-complement bytes after the cast to uint64, and le(int32 258) gives 02 01 00 00.
template <typename T>
Bin le(T value) {
  Bin out(sizeof(T));
  const auto u = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return out;
}

// Stored text: Jet 3 code page bytes; Jet 4 compressed (FF FE, one byte per
// character) as Access stores text of columns that allow it.
Bin text(JetVersion v, const std::string& ascii) {
  // The generated words are ASCII, so the same bytes serve as Jet 3 code-page text and as the
  // one-byte-per-character body after the Jet 4 marker.
  if (v == JetVersion::kJet3) return Bin(ascii.begin(), ascii.end());
  Bin out = {kCompressedTextMarker[0], kCompressedTextMarker[1]};
  out.insert(out.end(), ascii.begin(), ascii.end());
  return out;
}

// A memo of realistic length: most short, some over a few lines, a few
// longer than a page.
std::string memo(Random& r) {
  const auto pick = r.below(100);
  // With pick from 0..99: below 60 (60%) gives 1..8 words, 60..94 (35%) gives 20..169, and 95..99
  // (5%) gives 700..2199.
  std::size_t words = pick < 60 ? 1 + r.below(8) : pick < 95 ? 20 + r.below(150) : 700 + r.below(1500);
  return r.words(words);
}

// Holds references to the DatabaseWriter and the Options, so both must outlive it.
class Writer {
 public:
  Writer(DatabaseWriter& w, const Options& o) : w_(w), o_(o), random_(o.seed) {}

  // One row of `table`; returns false when it was deleted (kept or left out).
  Result<bool> add(PageNumber table, std::vector<Bin>& cells, std::vector<bool>& present,
                   Report& report) {
    // cells and present are indexed by column number, but DatabaseWriter takes values by schema
    // position, so each cell is moved to positionOf(i).
    std::vector<ColumnValue> values(cells.size());
    const TableSchema& s = *w_.schema(table);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const int pos = s.positionOf(static_cast<std::uint16_t>(i));
      values[pos] = {present[i], cells[i]};
    }
    // The draw is taken whether the row is then kept or omitted, so both modes consume the same
    // random numbers. With share 0.3, draws 0..299999 of 0..999999 delete the row, about 30%. A
    // share of 0 skips the draw.
    const bool deleted = o_.deletedShare > 0 &&
                         static_cast<double>(random_.below(1'000'000)) < o_.deletedShare * 1e6;
    if (deleted) {
      ++report.deletedRows;
      // The row is still counted in deletedRows although nothing is written.
      if (o_.deleted == Deleted::kOmitted) return false;
      auto r = w_.addDeletedRow(table, values);
      if (!r.ok()) return r.error();
      return false;
    }
    auto r = w_.addRow(table, values);
    if (!r.ok()) return r.error();
    ++report.rows;
    return true;
  }

  Random& random() { return random_; }

 private:
  DatabaseWriter& w_;
  const Options& o_;
  Random random_;
};

}  // namespace

// The password is converted from UTF-8; if the conversion gives no value, settings.password keeps
// its default.
Result<Report> generate(WritableFile& file, const Options& o) {
  EmptyDatabaseSettings settings;
  settings.version = o.version;
  settings.creationDate = o.creationDate;
  settings.databaseKey = o.databaseKey;
  if (auto p = internal::utf8ToUtf16(o.password)) settings.password = *p;
  auto header = newDatabaseHeader(settings);
  if (!header.ok()) return header.error();
  DatabaseWriter w(file, std::move(*header));
  SystemTables system(w, o.creationDate);
  KOV_RETURN_IF_ERROR(system.declare());
  auto cli = w.declareTable(clientes(o.version));
  if (!cli.ok()) return cli.error();
  auto fac = w.declareTable(facturas(o.version));
  if (!fac.ok()) return fac.error();
  auto pro = w.declareTable(productos(o.version));
  if (!pro.ok()) return pro.error();
  // 2 is the logical number of the foreign-key index in both the clientes and facturas schemas.
  KOV_RETURN_IF_ERROR(w.setRelatedTable(*cli, 2, *fac));
  KOV_RETURN_IF_ERROR(w.setRelatedTable(*fac, 2, *cli));
  system.addTable(*cli, "Clientes");
  system.addTable(*fac, "Facturas");
  system.addTable(*pro, "Productos");
  system.addRelationship({"ClientesFacturas", "Facturas", "ClienteId", "Clientes", "Id"});
  // Runs after every table and the relationship are registered, so the system rows cover all of
  // them.
  KOV_RETURN_IF_ERROR(system.writeRows());

  Report report;
  Writer rows(w, o);
  Random& r = rows.random();
  const JetVersion v = o.version;
  // Index entries are written at the end: count them in the budget.
  auto estimate = [&] {
    // Index entries are only written by finish, so their bytes plus a quarter are added. For
    // example, 200 pages of 4096 bytes (819200) plus 100000 entry bytes (125000) gives 944200,
    // which is still under a 1 MiB target.
    return static_cast<std::uint64_t>(w.pageCount()) * w.pageSize() + w.indexEntryBytes() * 5 / 4;
  };
  // These counters are the Id values and rise before every row, deleted or not, so ids match
  // between the kept and omitted runs.
  std::int32_t clientes = 0, facturas = 0, productos = 0;
  std::vector<Bin> cells;
  std::vector<bool> present;
  // The test runs before each group, so the file can pass targetBytes by up to one group. Any
  // non-zero o.groups takes precedence over the size.
  while (o.groups ? report.groups < o.groups : estimate() < o.targetBytes) {
    ++report.groups;
    // Ten invoices per customer, one product per five invoices.
    {
      ++clientes;
      // Alta is days 36000..44999 stored as the double's bits, and Saldo is an int64 from
      // -20,000,000 to 79,999,999. Notas is filled below when present, and Activo is passed with
      // no bytes, only its present flag.
      cells = {le(clientes), text(v, r.words(2 + r.below(3))),
               le(std::bit_cast<std::uint64_t>(36000.0 + static_cast<double>(r.below(9000)))),
               le(static_cast<std::int64_t>(r.below(100'000'000)) - 20'000'000), {}, {}};
      present = {true, true, true, true, r.below(4) != 0, r.below(3) != 0};
      if (present[kCliNotas]) cells[kCliNotas] = text(v, memo(r));
      auto added = rows.add(*cli, cells, present, report);
      if (!added.ok()) return added.error();
    }
    for (int i = 0; i < 10; ++i) {
      ++facturas;
      // ClienteId is drawn from 1..clientes, so it only names customers already written, the
      // current one included.
      cells = {le(facturas), le(static_cast<std::int32_t>(1 + r.below(clientes))),
               le(std::bit_cast<std::uint64_t>(44000.0 + static_cast<double>(r.below(1000)) +
                                               static_cast<double>(r.below(86400)) / 86400.0)),
               le(static_cast<std::int64_t>(r.below(50'000'000))), text(v, r.words(3 + r.below(6))),
               {}};
      present = {true, true, true, true, true, r.below(2) != 0};
      if (present[kFacObservaciones]) cells[kFacObservaciones] = text(v, memo(r));
      auto added = rows.add(*fac, cells, present, report);
      if (!added.ok()) return added.error();
      // True for i = 0 and i = 5, which gives two products per group.
      if (i % 5 == 0) {
        ++productos;
        cells = {le(productos), text(v, r.words(1 + r.below(3))),
                 le(static_cast<std::int64_t>(r.below(10'000'000))),
                 le(std::bit_cast<std::uint64_t>(40000.0 + static_cast<double>(r.below(5000)))), {}};
        present = {true, true, true, true, r.below(2) != 0};
        if (present[kProDescripcion]) cells[kProDescripcion] = text(v, memo(r));
        auto p = rows.add(*pro, cells, present, report);
        if (!p.ok()) return p.error();
      }
    }
  }
  // Must come before pageCount is read, since it writes the index entries and adds pages.
  KOV_RETURN_IF_ERROR(w.finish());
  report.pages = w.pageCount();
  return report;
}

}  // namespace kov::jetgen
