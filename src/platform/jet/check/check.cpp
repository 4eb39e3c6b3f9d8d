#include "platform/jet/check/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/jet/read/catalog.h"
#include "platform/jet/format/corruption.h"
#include "platform/jet/read/data_page.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/long_value.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_definition.h"
#include "platform/jet/read/usage_map.h"

namespace kov::jet {

void splitPageMessage(const Status& status, PageNumber fallback, PageNumber& page,
                      std::string& message) {
  static const std::string kPrefix = "página ";
  const std::string& m = status.message();
  page = fallback;
  message = m;
  if (status.code() != Status::Code::kCorrupt || m.compare(0, kPrefix.size(), kPrefix) != 0)
    return;
  std::size_t i = kPrefix.size();
  std::uint64_t n = 0;
  bool digits = false;
  while (i < m.size() && m[i] >= '0' && m[i] <= '9' && n <= 0xFFFFFFFFu) {
    n = n * 10 + static_cast<unsigned>(m[i] - '0');
    ++i;
    digits = true;
  }
  if (!digits || m.compare(i, 2, ": ") != 0) return;
  page = static_cast<PageNumber>(n);
  message = m.substr(i + 2);
}

std::string formatFinding(const CheckFinding& f) {
  return "página " + std::to_string(f.page) + " (" + f.object + "): " + f.message;
}

namespace {

class Checker {
 public:
  Checker(const PageReader& reader, const CheckOptions& options, CheckReport& report,
          unsigned codePage)
      : reader_(reader), options_(options), report_(report), codePage_(codePage),
        owners_(reader.pageCount(), kUnowned) {}

  void run();

 private:
  static constexpr int kUnowned = -1;

  void add(PageNumber page, const std::string& object, const std::string& message) {
    if (report_.findings.size() >= options_.maxFindings) {
      report_.truncated = true;
      return;
    }
    report_.findings.push_back({page, object, message});
  }
  void add(const Status& s, PageNumber fallback, const std::string& object) {
    PageNumber page;
    std::string message;
    splitPageMessage(s, fallback, page, message);
    add(page, object, message);
  }
  int object(const std::string& name) {
    auto it = objectIds_.find(name);
    if (it != objectIds_.end()) return it->second;
    objects_.push_back(name);
    const int id = static_cast<int>(objects_.size() - 1);
    objectIds_.emplace(name, id);
    return id;
  }
  // Records that `obj` uses `page`; a page used by two objects is a finding.
  void claim(PageNumber page, int obj, PageNumber from) {
    if (page >= owners_.size()) {
      add(from, objects_[obj], "apunta a la página " + std::to_string(page) +
                                   ", fuera del archivo");
      return;
    }
    int& owner = owners_[page];
    if (owner == kUnowned) {
      owner = obj;
    } else if (owner != obj) {
      add(page, objects_[obj], "la página ya pertenece a " + objects_[owner]);
    }
  }
  // Reads a usage map, claims the page of its row for the maps object.
  bool readMap(std::uint32_t pointer, const std::string& owner, const char* what, UsageMap& out,
               PageNumber from) {
    auto map = UsageMap::read(reader_, pointer);
    if (!map) {
      add(map.status(), from, owner);
      return false;
    }
    claim(rowPointerPage(pointer), mapsObject_, from);
    for (PageNumber p : map->bitmapPages()) claim(p, mapsObject_, rowPointerPage(pointer));
    if (map->pagesBeyondFile() != 0)
      add(rowPointerPage(pointer), owner,
          std::string(what) + ": " + std::to_string(map->pagesBeyondFile()) +
              " páginas del mapa quedan fuera del archivo");
    out = std::move(*map);
    return true;
  }

  void checkTable(const CatalogEntry& entry);
  bool full() const { return report_.truncated; }

  const PageReader& reader_;
  const CheckOptions& options_;
  CheckReport& report_;
  CodePageDecoder codePage_;
  std::vector<int> owners_;
  std::vector<std::string> objects_;
  std::unordered_map<std::string, int> objectIds_;
  int mapsObject_ = 0;
  std::vector<PageNumber> tablePages_;  // tdef pages of all tables, for relationships
};

void Checker::run() {
  const int headerObj = object("cabecera");
  mapsObject_ = object("mapas de uso");
  if (reader_.fileSize() % reader_.pageSize() != 0)
    add(reader_.pageCount(), "cabecera",
        "el tamaño del archivo (" + std::to_string(reader_.fileSize()) +
            " bytes) no es múltiplo del tamaño de página");
  if (reader_.pageCount() < 3) {
    add(0, "cabecera", "el archivo tiene " + std::to_string(reader_.pageCount()) +
                           " páginas; una base de datos necesita al menos 3");
    return;
  }
  claim(0, headerObj, 0);

  // Page 1: the global map of free pages.
  const int globalObj = object("mapa global");
  claim(usage_map::kGlobalMapPage, globalObj, 0);
  UsageMap freePages;
  {
    auto map = UsageMap::read(reader_, makeRowPointer(usage_map::kGlobalMapPage, 0));
    if (!map)
      add(map.status(), usage_map::kGlobalMapPage, "mapa global");
    else
      freePages = std::move(*map);
  }

  // The catalog.
  auto objectsPage = reader_.read(catalog::kObjectsTablePage);
  if (!objectsPage) {
    add(objectsPage.status(), catalog::kObjectsTablePage, "catálogo");
    return;
  }
  if ((**objectsPage)[0] != page_type::kTableDef) {
    add(catalog::kObjectsTablePage, "catálogo",
        std::string("se esperaba la definición de MSysObjects y la página es de tipo ") +
            hexByte((**objectsPage)[0]) + " (" + pageTypeName((**objectsPage)[0]) + ")");
    return;
  }
  auto catalog = readCatalog(reader_, codePage_);
  if (!catalog) {
    add(catalog.status(), catalog::kObjectsTablePage, "catálogo");
    return;
  }
  std::vector<const CatalogEntry*> tables;
  for (const auto& e : *catalog) {
    if (!e.isTable()) continue;
    const PageNumber page = e.tablePage();
    if (page >= reader_.pageCount()) {
      add(e.page, "catálogo", "la tabla \"" + e.name + "\" apunta a la página " +
                                  std::to_string(page) + ", fuera del archivo");
      continue;
    }
    auto buffer = reader_.read(page);
    if (!buffer) {
      add(buffer.status(), page, "tabla " + e.name);
      continue;
    }
    if ((**buffer)[0] != page_type::kTableDef) {
      add(page, "tabla " + e.name,
          std::string("se esperaba una página de definición de tabla y es de tipo ") +
              hexByte((**buffer)[0]) + " (" + pageTypeName((**buffer)[0]) + ")");
      continue;
    }
    tables.push_back(&e);
    tablePages_.push_back(page);
  }
  std::sort(tablePages_.begin(), tablePages_.end());
  for (const auto* e : tables) {
    if (full()) return;
    checkTable(*e);
  }

  // A page in use by an object must not be marked free.
  for (PageNumber p : freePages.pages()) {
    const int owner = owners_[p];
    if (owner != kUnowned && owner != headerObj && owner != globalObj)
      add(p, objects_[owner], "la página está en uso pero el mapa global la marca libre");
  }
}

void Checker::checkTable(const CatalogEntry& entry) {
  const std::string name = "tabla " + entry.name;
  const int tableObj = object(name);
  const PageNumber tdefPage = entry.tablePage();
  auto table = TableDefinition::read(reader_, tdefPage, codePage_);
  if (!table) {
    add(table.status(), tdefPage, name);
    return;
  }
  for (PageNumber p : table->pages()) claim(p, tableObj, tdefPage);
  if (table->parsedLength() != table->declaredLength())
    add(tdefPage, name, "la definición declara " + std::to_string(table->declaredLength()) +
                            " bytes y ocupa " + std::to_string(table->parsedLength()));
  for (const auto& li : table->logicalIndexes()) {
    if (li.physicalIndex >= table->physicalIndexes().size())
      add(tdefPage, name, "el índice \"" + li.name + "\" usa el índice físico " +
                              std::to_string(li.physicalIndex) + ", que no existe");
    if (li.relatedTableType != 0 && li.relatedTable != kNoPage &&
        !std::binary_search(tablePages_.begin(), tablePages_.end(), li.relatedTable))
      add(tdefPage, name, "la relación del índice \"" + li.name + "\" apunta a la página " +
                              std::to_string(li.relatedTable) + ", que no es una tabla");
  }

  // Long-value maps: their pages belong to the table's long values.
  const int lvObj = object(name + " (valores largos)");
  for (const auto& lv : table->longValueMaps()) {
    UsageMap map;
    if (lv.ownedMap != 0 && readMap(lv.ownedMap, name, "mapa de valores largos", map, tdefPage))
      for (PageNumber p : map.pages()) claim(p, lvObj, rowPointerPage(lv.ownedMap));
    if (lv.freeMap != 0) readMap(lv.freeMap, name, "mapa libre de valores largos", map, tdefPage);
  }

  // Rows.
  UsageMap owned;
  if (!readMap(table->ownedPagesMap(), name, "mapa de páginas", owned, tdefPage)) return;
  UsageMap freeMap;
  readMap(table->freePagesMap(), name, "mapa de páginas con sitio", freeMap, tdefPage);

  const auto& physical = table->physicalIndexes();
  // Row identities each index should hold.
  std::vector<std::vector<std::uint32_t>> expected(physical.size());
  std::vector<std::uint32_t> live;
  RowDecoder decoder(*table, reader_, codePage_);
  std::vector<Value> values;
  std::uint64_t liveRows = 0;

  for (PageNumber p : owned.pages()) {
    if (full()) return;
    auto buffer = reader_.read(p);
    if (!buffer) {
      add(buffer.status(), p, name);
      continue;
    }
    const std::uint8_t type = (**buffer)[0];
    if (type != page_type::kData) {
      add(p, name, std::string("el mapa de la tabla lista una página de tipo ") + hexByte(type) +
                       " (" + pageTypeName(type) + "), no de datos");
      continue;
    }
    const std::uint32_t pageOwner = le32((*buffer)->data() + data_page::kOwnerOffset);
    if (pageOwner != tdefPage) {
      add(p, name, "el mapa de la tabla lista una página de datos de otro dueño (" +
                       std::to_string(pageOwner) + ")");
      continue;
    }
    claim(p, tableObj, rowPointerPage(table->ownedPagesMap()));
    auto dp = DataPage::wrap(*buffer, p, reader_.version());
    if (!dp) {
      add(dp.status(), p, name);
      continue;
    }
    bool rowsOk = true;
    for (unsigned r = 0; r < dp->rowCount(); ++r) {
      auto slot = dp->slot(r);
      if (!slot) {
        add(slot.status(), p, name);
        rowsOk = false;
        continue;
      }
      if (slot->deleted) continue;
      Bytes bytes = dp->rowBytes(*slot);
      PageNumber dataPage = p;
      PageBuffer targetHolder;
      if (slot->lookup) {
        if (bytes.size() < 4) {
          add(p, name, "la fila desplazada " + std::to_string(r) + " no tiene puntero");
          continue;
        }
        const std::uint32_t ptr = le32(bytes.data());
        const PageNumber tp = rowPointerPage(ptr);
        if (tp == kNoPage || tp >= reader_.pageCount()) {
          add(p, name, "la fila desplazada " + std::to_string(r) + " apunta a la página " +
                           std::to_string(tp) + ", fuera del archivo");
          continue;
        }
        auto target = DataPage::read(reader_, tp);
        if (!target) {
          add(target.status(), tp, name);
          continue;
        }
        auto ts = target->slot(rowPointerRow(ptr));
        if (!ts) {
          add(ts.status(), tp, name);
          continue;
        }
        if (!ts->deleted || ts->lookup)
          add(tp, name, "la fila " + std::to_string(rowPointerRow(ptr)) +
                            " es destino de una fila desplazada y no lleva solo la marca 0x8000");
        targetHolder = target->buffer();
        bytes = Bytes(targetHolder->data() + ts->start, static_cast<std::size_t>(ts->end - ts->start));
        dataPage = tp;
      }
      ++liveRows;
      const std::uint32_t id = makeRowPointer(p, r);
      live.push_back(id);
      auto layout = decoder.layout(bytes, dataPage);
      if (!layout) {
        add(layout.status(), dataPage, name);
        continue;
      }
      for (std::size_t i = 0; i < physical.size(); ++i) {
        bool allNull = true;
        for (const auto& ic : physical[i].columns) {
          auto it = std::find_if(table->columns().begin(), table->columns().end(),
                                 [&](const TableColumn& cd) { return cd.number == ic.column; });
          if (it == table->columns().end()) continue;
          if (it->type == column_type::kBoolean || layout->present(ic.column)) allNull = false;
        }
        if (!(allNull && (physical[i].flags & index_flag::kIgnoreNulls))) expected[i].push_back(id);
      }
      for (std::size_t c = 0; c < table->columns().size(); ++c) {
        const TableColumn& col = table->columns()[c];
        Value v;
        if (col.isLongValue() && layout->present(col.number) && !col.isFixed() &&
            col.varIndex < layout->varSlots.size()) {
          const auto [s, e] = layout->varSlots[col.varIndex];
          if (e > s) {
            struct Ctx {
              Checker* self;
              int lvObj;
              const std::string* name;
              PageNumber from;
            } ctx{this, lvObj, &name, dataPage};
            auto lv = readLongValue(
                reader_, bytes.subspan(s, e - s), dataPage,
                [](void* raw, std::uint32_t ptr) {
                  auto* c2 = static_cast<Ctx*>(raw);
                  const PageNumber lp = rowPointerPage(ptr);
                  if (lp < c2->self->owners_.size() && c2->self->owners_[lp] != c2->lvObj)
                    c2->self->add(lp, *c2->name, "página de valor largo fuera del mapa de valores "
                                                 "largos de la tabla");
                },
                &ctx);
            if (!lv) {
              add(lv.status(), dataPage,
                  name + ", columna " + col.name + ", fila " + std::to_string(p) + ":" +
                      std::to_string(r));
            }
            continue;
          }
        }
        Status s = decoder.decodeColumn(bytes, *layout, c, dataPage, v);
        if (!s) {
          add(s, dataPage, name);
          break;
        }
      }
    }
    if (rowsOk) {
      auto computed = dp->computedFreeSpace();
      if (computed && *computed != dp->freeSpace())
        add(p, name, "espacio libre anotado " + std::to_string(dp->freeSpace()) +
                         ", calculado " + std::to_string(*computed));
    }
  }
  if (table->rowCount() > liveRows)
    add(tdefPage, name, "la definición cuenta " + std::to_string(table->rowCount()) +
                            " filas y la tabla tiene " + std::to_string(liveRows));
  std::sort(live.begin(), live.end());

  // Indexes.
  for (std::size_t i = 0; i < physical.size(); ++i) {
    if (full()) return;
    const std::string indexName = name + ", índice " + std::to_string(i);
    const int indexObj = object(indexName);
    UsageMap map;
    const bool haveMap = readMap(physical[i].usedPagesMap, indexName, "mapa del índice", map,
                                 tdefPage);
    if (haveMap)
      for (PageNumber p : map.pages()) claim(p, indexObj, rowPointerPage(physical[i].usedPagesMap));
    std::vector<std::uint32_t> entries;
    IndexEntry previous;
    bool havePrevious = false;
    bool orderReported = false;
    std::vector<IndexProblem> problems;
    Status s = IndexTree::walk(
        reader_, physical[i], tdefPage,
        [&](const IndexEntry& e) {
          if (havePrevious && compareIndexEntries(previous, e) >= 0 && !orderReported) {
            add(e.leaf, indexName, "las entradas del índice no están en orden creciente");
            orderReported = true;
          }
          previous = e;
          havePrevious = true;
          entries.push_back(makeRowPointer(e.page, e.row));
        },
        [&](PageNumber p) {
          if (haveMap && !map.contains(p))
            add(p, indexName, "página del árbol del índice que no está en su mapa");
        },
        &problems);
    for (const auto& pr : problems) add(pr.page, indexName, pr.message);
    if (!s) {
      add(s, physical[i].root, indexName);
      continue;
    }
    std::sort(entries.begin(), entries.end());
    auto& want = expected[i];
    std::sort(want.begin(), want.end());
    std::size_t a = 0, b = 0;
    while (a < entries.size() || b < want.size()) {
      if (b == want.size() || (a < entries.size() && entries[a] < want[b])) {
        const std::uint32_t id = entries[a];
        if (a > 0 && entries[a - 1] == id)
          add(rowPointerPage(id), indexName,
              "la fila " + std::to_string(rowPointerRow(id)) + " tiene dos entradas en el índice");
        else if (std::binary_search(live.begin(), live.end(), id))
          add(rowPointerPage(id), indexName, "el índice tiene una entrada para la fila " +
                                                  std::to_string(rowPointerRow(id)) +
                                                  ", cuyas columnas del índice son nulas");
        else
          add(rowPointerPage(id), indexName, "una entrada del índice apunta a la fila " +
                                                  std::to_string(rowPointerRow(id)) +
                                                  ", que no existe");
        ++a;
      } else if (a == entries.size() || want[b] < entries[a]) {
        add(rowPointerPage(want[b]), indexName,
            "falta en el índice la fila " + std::to_string(rowPointerRow(want[b])));
        ++b;
      } else {
        ++a;
        ++b;
      }
    }
  }
}

}  // namespace

Result<CheckReport> checkDatabaseDescriptor(int fd, const CheckOptions& options) {
  CheckReport report;
  auto header = readHeaderDescriptor(fd);
  if (!header) {
    if (header.status().code() != Status::Code::kCorrupt &&
        header.status().code() != Status::Code::kNotSupported)
      return header.error();
    PageNumber page;
    std::string message;
    splitPageMessage(header.status(), 0, page, message);
    report.findings.push_back({page, "cabecera", message});
    return report;
  }
  auto file = PageFile::fromDescriptor(fd, header->pageSize, false);
  if (!file) return file.error();
  PageReader reader(std::move(*file), header->version, header->databaseKey);
  Checker checker(reader, options, report, header->codePage);
  checker.run();
  return report;
}

Result<CheckReport> checkDatabase(const std::filesystem::path& path, const CheckOptions& options) {
  auto fd = openReadOnlyDescriptor(path);
  if (!fd) return fd.error();
  auto report = checkDatabaseDescriptor(*fd, options);
  ::close(*fd);
  return report;
}

}  // namespace kov::jet
