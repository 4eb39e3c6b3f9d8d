// Repair over damaged copies of real and generated databases: what it mends
// (the file then checks clean and reads as the undamaged original, for our
// reader, mdbtools and mdb-reader) and what it refuses (the fault and the
// table, the file byte for byte as it was). Also built with ASan and UBSan.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QJsonObject>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "generator.h"
#include "independent_readers.h"
#include "lock_holder.h"
#include "progress_recorder.h"
#include "platform/jet/check/check.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/jet/read/data_page.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/usage_map.h"
#include "platform/jet/repair/repair.h"
#include "platform/jet/write/memory_file.h"
#include "requirements.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using K = FaultKind;

std::size_t filesIn(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A database image to damage byte by byte.
class Image {
 public:
  // Reads the byte at 0x14 as the Jet 4 flag; an image of 0x14 bytes or fewer counts as Jet 3,
  // which changes every page offset below.
  explicit Image(std::string bytes) : bytes_(std::move(bytes)) {
    jet4_ = bytes_.size() > 0x14 && bytes_[0x14] != 0;
  }
  std::size_t pageSize() const { return jet4_ ? kJet4PageSize : kJet3PageSize; }
  bool jet4() const { return jet4_; }
  // bytes_.at throws std::out_of_range for an offset past the image, so a damage aimed outside the
  // file fails loudly instead of writing nowhere.
  std::uint8_t at(PageNumber page, std::size_t offset) const {
    return static_cast<std::uint8_t>(bytes_.at(page * pageSize() + offset));
  }
  void set(PageNumber page, std::size_t offset, std::uint8_t v) {
    bytes_.at(page * pageSize() + offset) = static_cast<char>(v);
  }
  // Little-endian: bytes 0x34 then 0x12 read as 0x1234.
  std::uint32_t u16(PageNumber page, std::size_t offset) const {
    return at(page, offset) | at(page, offset + 1) << 8;
  }
  void setU16(PageNumber page, std::size_t offset, std::uint32_t v) {
    set(page, offset, v & 0xFF);
    set(page, offset + 1, (v >> 8) & 0xFF);
  }
  // Little-endian: the low half goes to `offset`, the high half to `offset + 2`.
  void setU32(PageNumber page, std::size_t offset, std::uint32_t v) {
    setU16(page, offset, v & 0xFFFF);
    setU16(page, offset + 2, v >> 16);
  }
  // Tries every byte offset, aligned or not, and returns the first match, so a value that also
  // appears earlier on the page by chance is the one found. With no match it records a failure and
  // returns 0.
  std::size_t find32(PageNumber page, std::uint32_t v) const {
    for (std::size_t o = 0; o + 4 <= pageSize(); ++o)
      if ((u16(page, o) | u16(page, o + 2) << 16) == v) return o;
    ADD_FAILURE() << "no " << v << " on page " << page;
    return 0;
  }
  // Flips the bit of `page` in the inline usage map at `mapRowPointer`.
  void flipMapBit(const fs::path& file, std::uint32_t mapRowPointer, PageNumber page) {
    // The row offset comes from the pristine file on disk, not from these bytes, so it is only
    // right while the map's page is still undamaged in the image.
    const std::size_t row = rowStart(file, mapRowPointer);
    const PageNumber mapPage = rowPointerPage(mapRowPointer);
    // The inline map row is read as one type byte, then the 32-bit first page of its range at
    // bytes 1 to 4, then the bitmap from byte 5.
    ASSERT_EQ(at(mapPage, row), usage_map::kInline);
    const PageNumber first = u16(mapPage, row + 1) | u16(mapPage, row + 3) << 16;
    ASSERT_GE(page, first);
    // Example: a map starting at page 100 and page 113 give bit 13, so byte row + 5 + 1 is XORed
    // with 1 << 5. XOR toggles, so a set bit is cleared and a clear one set.
    const std::size_t bit = page - first;
    set(mapPage, row + 5 + bit / 8, at(mapPage, row + 5 + bit / 8) ^ (1u << (bit % 8)));
  }
  // Removes entry k (not the first) of index leaf `leaf`, closing the gap.
  void removeIndexEntry(PageNumber leaf, std::size_t k) {
    // The mask bytes from l.mask up to l.firstEntry hold one bit per entry, set at the entry's end
    // offset counted from the first entry; gathering the set bits in order gives every entry's
    // end.
    const auto& l = jet4_ ? index_page::kJet4 : index_page::kJet3;
    std::vector<std::size_t> ends;  // relative to the first entry
    for (std::size_t bit = 0; bit < (l.firstEntry - l.mask) * 8; ++bit)
      if (at(leaf, l.mask + bit / 8) & (1u << (bit % 8))) ends.push_back(bit);
    ASSERT_GT(ends.size(), k);
    // Entry k spans ends[k-1] to ends[k], so k must be at least 1 to have a previous end to start
    // from.
    ASSERT_GE(k, 1u);
    // Example: ends {10, 25, 40} and k = 1 give from 10, to 25, gap 15, used 40: bytes 25..39 move
    // to 10..24, bytes 25..39 are zeroed, and the mask is rebuilt with bits 10 and 25.
    const std::size_t from = ends[k - 1], to = ends[k], gap = to - from;
    const std::size_t used = ends.back();
    for (std::size_t o = from; o + gap < used; ++o)
      set(leaf, l.firstEntry + o, at(leaf, l.firstEntry + o + gap));
    for (std::size_t o = used - gap; o < used; ++o) set(leaf, l.firstEntry + o, 0);
    // The mask is cleared whole and rebuilt, since every end after the removed entry moves down by
    // `gap`.
    for (std::size_t b = l.mask; b < l.firstEntry; ++b) set(leaf, b, 0);
    for (std::size_t i = 0; i < ends.size(); ++i) {
      if (i == k) continue;
      const std::size_t e = i > k ? ends[i] - gap : ends[i];
      set(leaf, l.mask + e / 8, at(leaf, l.mask + e / 8) | (1u << (e % 8)));
    }
    // The removed bytes become free space, so the page's free count stays consistent with its
    // entries and only the missing row is left as the fault.
    setU16(leaf, index_page::kFreeSpaceOffset, u16(leaf, index_page::kFreeSpaceOffset) + gap);
  }
  // Byte offset within its page of the row at `rowPointer`.
  static std::size_t rowStart(const fs::path& file, std::uint32_t rowPointer) {
    auto db = Database::open(file);
    EXPECT_TRUE(db.ok());
    auto page = DataPage::read((*db)->pages(), rowPointerPage(rowPointer));
    EXPECT_TRUE(page.ok());
    return page->slot(rowPointerRow(rowPointer))->start;
  }
  // Appends bytes of 0x5a, making the file length no longer a whole number of pages.
  void append(std::size_t n) { bytes_.append(n, '\x5a'); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  bool jet4_ = true;
};

// Where things are in a table of a pristine file, found with the engine.
struct Layout {
  std::int32_t id = 0;
  PageNumber tdef = 0;
  std::uint32_t ownedMap = 0;
  std::vector<PageNumber> dataPages;
  std::uint32_t rowCount = 0;
  struct Index {
    PageNumber root = 0;
    std::uint32_t usedMap = 0;
    std::uint8_t firstColumnType = 0;
  };
  std::vector<Index> indexes;
  // Filled only for the table asked for: learn calls itself with withOthers false, so the nested
  // layouts have no others of their own.
  std::map<std::string, Layout> others;  // the other tables, by name (one level)
};

// If the file does not open, the failure is recorded and an empty Layout is returned, so the case
// then damages page 0 or throws on .at().
Layout learn(const fs::path& file, const std::string& table, bool withOthers = true) {
  Layout l;
  auto db = Database::open(file);
  EXPECT_TRUE(db.ok()) << describeStatus(db.status());
  if (!db.ok()) return l;
  // Every catalog table other than `table` is learned as well, so cross-table cases can reach
  // another table's pages.
  for (const CatalogEntry* e : (*db)->tables(true)) {
    if (e->name != table) {
      if (withOthers) l.others[e->name] = learn(file, e->name, false);
      continue;
    }
    auto t = (*db)->readTable(*e);
    EXPECT_TRUE(t.ok());
    l.id = e->id;
    l.tdef = t->firstPage();
    l.ownedMap = t->ownedPagesMap();
    l.rowCount = t->rowCount();
    auto map = UsageMap::read((*db)->pages(), l.ownedMap);
    // If the owned map does not read, dataPages stays empty and a later dataPages.at(0) throws.
    if (map.ok()) l.dataPages = map->pages();
    for (const PhysicalIndex& x : t->physicalIndexes()) {
      Layout::Index i{x.root, x.usedPagesMap, 0};
      // The type of the column matching the index's first column; an index without columns keeps
      // type 0 and is never chosen by indexOn.
      for (const TableColumn& c : t->columns())
        if (!x.columns.empty() && c.number == x.columns.front().column) i.firstColumnType = c.type;
      l.indexes.push_back(i);
    }
  }
  return l;
}

// The first index of the table whose first column has `type`.
std::size_t indexOn(const Layout& l, std::uint8_t type) {
  for (std::size_t i = 0; i < l.indexes.size(); ++i)
    if (l.indexes[i].firstColumnType == type) return i;
  ADD_FAILURE() << "no index on a column of type " << int{type};
  return 0;
}

// Built in memory with 30 groups and deletedShare 0.2, then copied to a string so it can be
// damaged like a fixture; SetUp builds it anew for every test.
std::string generated(JetVersion version) {
  MemoryFile file;
  jetgen::Options options;
  options.version = version;
  options.groups = 30;
  options.deletedShare = 0.2;
  auto report = jetgen::generate(file, options);
  EXPECT_TRUE(report.ok()) << report.status().message();
  return std::string(file.bytes().begin(), file.bytes().end());
}

struct Source {
  std::string name;
  std::string bytes;
  fs::path path;  // the pristine file, in the fixture's folder
};

// Every test gets the same four sources, two fixture files and two generated databases, each also
// written to a private folder as its pristine copy.
class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures_ = test::sharedDir() / "fixtures/jet";
    // KOV_REQUIRE is handed the missing-fixture check before any fixture is read.
    KOV_REQUIRE(test::missingJetFixtures());
    add("indexTest Jet 4", test::readFile(fixtures_ / "jackcess-indexTestV2000.mdb"));
    add("indexTest Jet 3", test::readFile(fixtures_ / "jackcess-indexTestV1997.mdb"));
    add("generada Jet 4", generated(JetVersion::kJet4));
    add("generada Jet 3", generated(JetVersion::kJet3));
  }
  void add(const std::string& name, std::string bytes) {
    // Files are named by position, 0.mdb, 1.mdb and so on, so names never clash; these copies are
    // never damaged and are what learn and compacted read.
    const fs::path p = originals_.path() / (std::to_string(sources_.size()) + ".mdb");
    test::overwriteFile(p, bytes);
    sources_.push_back({name, std::move(bytes), p});
  }
  // An unknown name throws std::logic_error, so a misspelled source in a case table fails the test
  // instead of damaging the wrong file.
  const Source& source(const std::string& name) const {
    for (const Source& s : sources_)
      if (s.name == name) return s;
    throw std::logic_error(name);
  }
  // The original compacted: what a repair that restores it must write.
  std::string compacted(const Source& s) {
    test::TempDir dir;
    const fs::path out = dir.path() / "c.mdb";
    const CompactResult r = compactDatabase(s.path, out);
    EXPECT_TRUE(r.ok()) << compactFailureText(r);
    return test::readFile(out);
  }

  fs::path fixtures_;
  test::TempDir originals_;
  std::vector<Source> sources_;
};

// Runs the built kovmdb binary; a nonzero exit is a failure naming the file, and the JSON text is
// compared as a whole string.
std::string kovmdbDump(const fs::path& file) {
  const auto r = test::runCommand({KOVMDB_PATH, "dump", "--json", file.string()});
  EXPECT_EQ(r.exitCode, 0) << file;
  return r.output;
}

// The same tables and rows for kovmdb, mdb-reader and mdb-export.
void expectReadsAlike(const fs::path& repaired, const fs::path& original) {
  // The kovmdb dumps are always compared; the other readers only when they are installed, over the
  // tables the original lists.
  EXPECT_EQ(kovmdbDump(repaired), kovmdbDump(original));
  if (!test::available(test::missingReaders())) return;
  auto db = Database::open(original);
  ASSERT_TRUE(db.ok());
  std::vector<std::string> tables;
  for (const CatalogEntry* t : (*db)->tables()) tables.push_back(t->name);
  test::expectReadAlike(original, repaired, tables);
}

// One line per mend, used only in failure messages.
std::string mendedText(const RepairResult& r) {
  std::string s;
  for (const Mended& m : r.mended) s += describeMended(m, r.tableNames) + "\n";
  return s;
}

struct Damage {
  const char* name;
  const char* source;
  const char* table;  // the table the damage is done to
  std::function<void(Image&, const Layout&, const fs::path& pristine)> damage;
  // Mended: the kinds expected among the mends, on this object.
  std::vector<std::pair<K, std::function<ObjectRef(const Layout&)>>> mends;
};

ObjectRef onTable(const Layout& l) { return ObjectRef::tableId(l.id); }
ObjectRef onFile(const Layout&) { return ObjectRef::of(ObjectKind::kFile); }
ObjectRef onHeader(const Layout&) { return ObjectRef::of(ObjectKind::kHeader); }
// Captures the column type and looks the index up at check time, matching whichever index indexOn
// picked when the damage was done.
std::function<ObjectRef(const Layout&)> onIndexOf(std::uint8_t type) {
  return [type](const Layout& l) {
    return ObjectRef::indexOf(l.id, static_cast<int>(indexOn(l, type)));
  };
}
ObjectRef onIndex0(const Layout& l) { return ObjectRef::indexOf(l.id, 0); }

std::uint32_t numRowsOffset(const Image& f) {
  return static_cast<std::uint32_t>(f.jet4() ? tdef::kJet4.numRows : tdef::kJet3.numRows);
}

// Points the first entry of a leaf at row 200 of its page.
void firstEntryToRow200(Image& f, PageNumber leaf) {
  const auto& l = f.jet4() ? index_page::kJet4 : index_page::kJet3;
  for (std::size_t byte = l.mask; byte < l.firstEntry; ++byte)
    if (std::uint8_t b = f.at(leaf, byte)) {
      const std::size_t end = (byte - l.mask) * 8 + static_cast<std::size_t>(__builtin_ctz(b));
      f.set(leaf, l.firstEntry + end - 1, 200);
      return;
    }
}

// Each case damages a copy of a source, repairs it, expects the listed mends among all mends, then
// wants a clean check, the compacted original's bytes, the same permissions, no extra file and the
// same reads.
TEST_F(RepairTest, MendsWhatItCanAndTheFileReadsAsTheOriginal) {
  const Damage cases[] = {
      {"página parcial al final", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout&, const fs::path&) { f.append(100); },
       {{K::kPartialPage, onFile}}},
      {"página parcial al final, Jet 3", "indexTest Jet 3", "Table1",
       [](Image& f, const Layout&, const fs::path&) { f.append(2047); },
       {{K::kPartialPage, onFile}}},
      {"número de filas mayor que las filas", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout& l, const fs::path&) {
         f.setU32(l.tdef, numRowsOffset(f), l.rowCount + 5);
       },
       {{K::kRowCountAboveRows, onTable}}},
      {"número de filas mayor que las filas, Jet 3", "generada Jet 3", "Facturas",
       [](Image& f, const Layout& l, const fs::path&) {
         f.setU32(l.tdef, numRowsOffset(f), l.rowCount + 1);
       },
       {{K::kRowCountAboveRows, onTable}}},
      {"mapa de uso sin una página de datos", "generada Jet 4", "Clientes",
       [](Image& f, const Layout& l, const fs::path& p) {
         // Clearing the bit of the table's first data page leaves a page the table uses outside
         // its map.
         f.flipMapBit(p, l.ownedMap, l.dataPages.at(0));
       },
       {{K::kPageNotInMap, onTable}}},
      {"mapa de uso con una página de otra tabla", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout& l, const fs::path& p) {
         // Setting the bit of Table2's first data page claims a page another table owns.
         f.flipMapBit(p, l.ownedMap, l.others.at("Table2").dataPages.at(0));
       },
       {{K::kForeignPageInMap, onTable}}},
      {"espacio libre de una página de datos", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout& l, const fs::path&) {
         const PageNumber p = l.dataPages.at(0);
         f.setU16(p, data_page::kFreeSpaceOffset, f.u16(p, data_page::kFreeSpaceOffset) + 8);
       },
       {{K::kFreeSpaceMismatch, onTable}}},
      {"mapa global con una página en uso marcada libre", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout& l, const fs::path& p) {
         // The global map is the row 0 of usage_map::kGlobalMapPage; toggling the bit marks a used
         // page free.
         f.flipMapBit(p, makeRowPointer(usage_map::kGlobalMapPage, 0), l.dataPages.at(0));
       },
       {{K::kUsedPageMarkedFree, onTable}}},
      {"entrada de índice que no apunta a ninguna fila", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout& l, const fs::path&) { firstEntryToRow200(f, l.indexes[0].root); },
       {{K::kIndexEntryNoRow, onIndex0}, {K::kIndexMissingRow, onIndex0}}},
      {"fila que falta en un índice Long", "generada Jet 4", "Clientes",
       [](Image& f, const Layout& l, const fs::path&) {
         // Removes the second entry of the Long index's root, leaving one row the index no longer
         // lists.
         f.removeIndexEntry(l.indexes[indexOn(l, column_type::kLong)].root, 1);
       },
       {{K::kIndexMissingRow, onIndexOf(column_type::kLong)}}},
      {"fila que falta en un índice de texto", "generada Jet 4", "Clientes",
       [](Image& f, const Layout& l, const fs::path&) {
         f.removeIndexEntry(l.indexes[indexOn(l, column_type::kText)].root, 1);
       },
       {{K::kIndexMissingRow, onIndexOf(column_type::kText)}}},
      {"fila que falta en un índice de texto, Jet 3", "generada Jet 3", "Clientes",
       [](Image& f, const Layout& l, const fs::path&) {
         f.removeIndexEntry(l.indexes[indexOn(l, column_type::kText)].root, 1);
       },
       {{K::kIndexMissingRow, onIndexOf(column_type::kText)}}},
      {"tabla de confirmaciones con un usuario", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout&, const fs::path&) {
         // Writes 0x03 into slot 7 of the commit table, which sits at the end of page 0, two bytes
         // per slot.
         f.set(0, f.pageSize() - header::kCommitTableLength + 2 * 7, 0x03);
       },
       {{K::kSuspectCommitTable, onHeader}}},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    const Source& s = source(c.source);
    const Layout layout = learn(s.path, c.table);
    Image image(s.bytes);
    c.damage(image, layout, s.path);
    test::TempDir dir;
    const fs::path file = dir.path() / "GEN25.MDB";
    test::overwriteFile(file, image.bytes());
    ::chmod(file.c_str(), 0640);

    const RepairResult r = repairDatabase(file);
    ASSERT_TRUE(r.ok()) << repairFailureText(r);
    for (const auto& [kind, object] : c.mends) {
      const Mended want{kind, object(layout)};
      // Only presence is checked: the repair may report other mends besides the expected ones.
      EXPECT_TRUE(std::find(r.mended.begin(), r.mended.end(), want) != r.mended.end())
          << describeMended(want, r.tableNames) << " no está en:\n" << mendedText(r);
    }
    auto report = checkDatabase(file);
    ASSERT_TRUE(report.ok());
    for (const auto& f : report->findings) ADD_FAILURE() << describeFault(f, report->tableNames);
    // Mended is the original compacted, to the byte: same rows, same keys.
    EXPECT_TRUE(test::readFile(file) == compacted(s)) << "no es la copia compactada del original";
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    EXPECT_EQ(filesIn(dir.path()), 1u);
    expectReadsAlike(file, s.path);
  }
}

// onThatTable says the refusal must name the damaged table; a refusal must name some table
// (nonzero) either way.
struct Refusal {
  const char* name;
  const char* source;
  const char* table;
  std::function<void(Image&, const Layout&, const fs::path& pristine)> damage;
  K kind;
  bool onThatTable;  // the refusal names the damaged table
};

// An LVAL page of the file: its number.
PageNumber firstLongValuePage(const Image& f) {
  for (PageNumber p = 3; (p + 1) * f.pageSize() <= f.bytes().size(); ++p)
    if (f.at(p, 0) == page_type::kData &&
        (f.u16(p, 4) | f.u16(p, 6) << 16) == data_page::kLongValueOwner)
      return p;
  ADD_FAILURE() << "no LVAL page";
  return 0;
}

TEST_F(RepairTest, RefusesWhatItCannotMendAndLeavesTheFileAsItWas) {
  const Refusal cases[] = {
      {"fila fuera de su página de datos", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout& l, const fs::path&) {
         // Points row 0's table entry at 0x1FF0, an offset the repair must find outside its page;
         // the flag bits 0x4000 and 0x8000 stay clear.
         f.setU16(l.dataPages.at(0), data_page::kJet4RowTableOffset, 0x1FF0);
       },
       K::kRowOutOfPlace, true},
      {"cadena de valores largos rota", "generada Jet 4", "Clientes",
       [](Image& f, const Layout&, const fs::path&) {
         // The long value page is not one table's, so this case does not require the refusal to
         // name Clientes.
         f.setU16(firstLongValuePage(f), 12, 0);  // its rows gone
       },
       K::kRowMissing, false},
      {"definición de tabla truncada", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout& l, const fs::path&) { f.setU32(l.tdef, tdef::kLengthOffset, 40); },
       K::kDefinitionLength, true},
      {"definición de tabla con más columnas de las que caben", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout& l, const fs::path&) {
         f.setU16(l.tdef, tdef::kJet4.numCols, 250);
         f.setU16(l.tdef, tdef::kJet4.maxCols, 250);
       },
       K::kDefinitionCounts, true},
      {"entrada de índice hacia la página de otra tabla", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout& l, const fs::path&) {
         // The page of an entry is 3 bytes big-endian before its row byte.
         const auto& x = index_page::kJet4;
         const PageNumber leaf = l.indexes[0].root;
         for (std::size_t byte = x.mask; byte < x.firstEntry; ++byte)
           if (std::uint8_t b = f.at(leaf, byte)) {
             const std::size_t end =
                 (byte - x.mask) * 8 + static_cast<std::size_t>(__builtin_ctz(b));
             const PageNumber other = l.others.at("Table2").dataPages.at(0);
             f.set(leaf, x.firstEntry + end - 2, other & 0xFF);
             f.set(leaf, x.firstEntry + end - 3, (other >> 8) & 0xFF);
             f.set(leaf, x.firstEntry + end - 4, (other >> 16) & 0xFF);
             return;
           }
       },
       K::kIndexEntryNoRow, true},
      {"dos objetos con la misma página", "indexTest Jet 4", "Table1",
       [](Image& f, const Layout& l, const fs::path&) {
         // The first index takes the table's map for its own.
         f.setU32(l.tdef, f.find32(l.tdef, l.indexes[0].usedMap), l.ownedMap);
       },
       K::kPageOwnedTwice, true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const Source& s = source(c.source);
    const Layout layout = learn(s.path, c.table);
    Image image(s.bytes);
    c.damage(image, layout, s.path);
    test::TempDir dir;
    const fs::path file = dir.path() / "GEN25.MDB";
    test::overwriteFile(file, image.bytes());
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const RepairResult r = repairDatabase(file);
    ASSERT_EQ(r.failure, MaintenanceFailure::kDamaged) << repairFailureText(r);
    const Fault* f = faultOf(r.status);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, c.kind) << repairFailureText(r);
    if (c.onThatTable) {
      EXPECT_EQ(r.table, layout.id) << repairFailureText(r);
    }
    EXPECT_NE(r.table, 0) << repairFailureText(r);
    EXPECT_NE(repairFailureText(r).find("no se pueden reparar"), std::string::npos);
    // The refusal must leave the file byte for byte as the damage left it.
    EXPECT_TRUE(test::readFile(file) == image.bytes());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(filesIn(dir.path()), 1u);
  }
}


// Healthy files, the fixtures with the counters Jet leaves in the first two
// commit slots among them, are not written at all: same bytes, same inode and
// modification time, nothing beside them.
TEST_F(RepairTest, HealthyFilesAreNotWritten) {
  // Each fixture is copied and made owner read-write, so a read-only source cannot make the repair
  // fail for a reason other than its contents.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fixtures_)) {
    if (entry.path().extension() != ".mdb") continue;
    SCOPED_TRACE(entry.path().filename().string());
    test::TempDir dir;
    const fs::path file = dir.path() / entry.path().filename();
    fs::copy_file(entry.path(), file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::uint64_t calls = 0;
    RepairOptions options;
    options.progress = [&](std::uint64_t, std::uint64_t) { ++calls; };
    const RepairResult r = repairDatabase(file, options);
    ASSERT_TRUE(r.ok()) << repairFailureText(r);
    EXPECT_TRUE(r.mended.empty()) << mendedText(r);
    EXPECT_FALSE(r.rewritten());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // An unchanged modification time, to the nanosecond, shows the file was never opened for
    // writing, not just written back unchanged.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(test::readFile(file) == test::readFile(entry.path()));
    EXPECT_EQ(filesIn(dir.path()), 1u);
    ++files;
  }
  // At least 11 .mdb fixtures must have been checked, so an empty or moved fixture folder does not
  // pass silently.
  EXPECT_GE(files, 11);
}

// A damaged copy to mend: Table1's row count above its rows.
std::string rowCountDamaged(const Source& s) {
  const Layout l = learn(s.path, "Table1");
  Image image(s.bytes);
  image.setU32(l.tdef, numRowsOffset(image), l.rowCount + 5);
  return image.bytes();
}

// Another program's record lock on the database or on its .ldb refuses the
// repair before anything is written; an .ldb nobody locks is a leftover.
TEST_F(RepairTest, DatabaseInUseIsRefused) {
  const std::string damaged = rowCountDamaged(source("indexTest Jet 4"));
  struct Case {
    const char* name;
    const char* lockedFile;  // beside the database; null: none locked
    off_t start;
    bool refused;
  } cases[] = {
      {"bloqueo de Jet en la base", "gen25.mdb", 0x10000000, true},
      {"usuario en el .ldb", "GEN25.LDB", 0x10000001, true},
      {"descriptor abierto en otro proceso", "gen25.mdb", -1, true},
      {".ldb abandonado", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path file = dir.path() / "gen25.mdb";
    test::overwriteFile(file, damaged);
    test::overwriteFile(dir.path() / "GEN25.LDB", std::string(64, '\0'));
    std::optional<test::Holder> holder;
    if (c.lockedFile)
      holder.emplace(dir.path() / c.lockedFile, c.start < 0 ? test::kNoLock : F_WRLCK,
                     c.start < 0 ? 0 : c.start, 1);
    const RepairResult r = repairDatabase(file);
    if (!c.refused) {
      EXPECT_TRUE(r.rewritten()) << repairFailureText(r);
      continue;
    }
    EXPECT_EQ(r.failure, MaintenanceFailure::kInUse);
    ASSERT_NE(inUseOf(r.status), nullptr);
    // The refusal must name the holder process, and the bytes and the two files in the folder must
    // be as before.
    EXPECT_EQ(inUseOf(r.status)->pid, holder->pid());
    EXPECT_NE(repairFailureText(r).find("otro programa"), std::string::npos);
    EXPECT_TRUE(test::readFile(file) == damaged);
    EXPECT_EQ(filesIn(dir.path()), 2u);
  }
}

// Each creation, write, flush, close and rename of a repair failing in turn:
// the database keeps its bytes and no temporary file is left. A failing flush
// of the folder comes after the rename: the database is then the mended copy.
TEST_F(RepairTest, EveryFailingFileOperationLeavesTheDatabaseAsItWas) {
  using Op = test::FaultyFileSystem::Op;
  const std::string damaged = rowCountDamaged(source("indexTest Jet 4"));
  // A first repair through a counting file system records how many of each operation a successful
  // run makes; the loop then fails each one in turn.
  test::FaultyFileSystem counter;
  {
    test::TempDir dir;
    test::overwriteFile(dir.path() / "gen25.mdb", damaged);
    RepairOptions options;
    options.files = &counter;
    ASSERT_TRUE(repairDatabase(dir.path() / "gen25.mdb", options).rewritten());
  }
  // The bytes a finished repair writes for this damage, expected where the failure comes after the
  // rename.
  const std::string mended = compacted(source("indexTest Jet 4"));
  int runs = 0;
  for (Op op : {Op::kCreate, Op::kWrite, Op::kSync, Op::kClose, Op::kRename, Op::kSyncDirectory}) {
    ASSERT_GT(counter.count(op), 0) << static_cast<int>(op);
    for (int n = 0; n < counter.count(op); ++n) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " #" + std::to_string(n));
      test::TempDir dir;
      const fs::path file = dir.path() / "gen25.mdb";
      test::overwriteFile(file, damaged);
      test::FaultyFileSystem faulty;
      faulty.failAt(op, n);
      RepairOptions options;
      options.files = &faulty;
      const RepairResult r = repairDatabase(file, options);
      ++runs;
      EXPECT_TRUE(faulty.fired());
      EXPECT_EQ(r.failure, MaintenanceFailure::kIo);
      EXPECT_EQ(r.status.systemError(), EIO);
      // The copy is closed once it has the database's name.
      if (op == Op::kClose || op == Op::kSyncDirectory)
        EXPECT_TRUE(test::readFile(file) == mended);
      else
        EXPECT_TRUE(test::readFile(file) == damaged);
      EXPECT_EQ(filesIn(dir.path()), 1u);
    }
  }
  // More than six runs, so each operation must have been counted at least once and some more than
  // once.
  EXPECT_GT(runs, 6);
}

// Every read of the database failing (EIO) or finding it cut short in turn,
// and every read of the mended copy back failing: the repair fails with the
// cause in Spanish, the database keeps its bytes and no other file is left.
TEST_F(RepairTest, EveryFailingOrShortReadLeavesTheDatabaseAsItWas) {
  using Op = test::FaultyFileSystem::Op;
  const std::string damaged = rowCountDamaged(source("indexTest Jet 4"));
  test::FaultyFileSystem counter;
  {
    test::TempDir dir;
    test::overwriteFile(dir.path() / "gen25.mdb", damaged);
    RepairOptions options;
    options.files = &counter;
    ASSERT_TRUE(repairDatabase(dir.path() / "gen25.mdb", options).rewritten());
  }
  // kEio fails the n-th operation; kShrunk makes the n-th read find the file cut short.
  enum class Fault { kEio, kShrunk };
  struct Case {
    Op op;
    Fault fault;
    std::vector<MaintenanceFailure> failures;  // one of these
    std::vector<std::string> causes;           // the message names one of these
  };
  const Case cases[] = {
      {Op::kRead, Fault::kEio, {MaintenanceFailure::kIo}, {"entrada o salida"}},
      {Op::kRead, Fault::kShrunk, {MaintenanceFailure::kDamaged},
       {"fuera del archivo", "es demasiado corto", "no es múltiplo del tamaño de página"}},
      {Op::kReadBack, Fault::kEio, {MaintenanceFailure::kVerification}, {"entrada o salida"}},
  };
  for (const Case& c : cases) {
    // More than five counted operations of each kind, so the loop exercises reads throughout the
    // run.
    ASSERT_GT(counter.count(c.op), 5);
    for (int n = 0; n < counter.count(c.op); ++n) {
      SCOPED_TRACE(std::string(c.op == Op::kRead ? "lectura" : "relectura") +
                   (c.fault == Fault::kEio ? " fallida" : " corta") + " n.º " + std::to_string(n));
      test::TempDir dir;
      const fs::path file = dir.path() / "gen25.mdb";
      test::overwriteFile(file, damaged);
      test::FaultyFileSystem faulty;
      if (c.fault == Fault::kEio)
        faulty.failAt(c.op, n);
      else
        faulty.shrinkAt(n);
      RepairOptions options;
      options.files = &faulty;
      const RepairResult r = repairDatabase(file, options);
      const std::string text = repairFailureText(r);
      EXPECT_TRUE(faulty.fired());
      EXPECT_TRUE(std::find(c.failures.begin(), c.failures.end(), r.failure) != c.failures.end())
          << text;
      EXPECT_TRUE(std::any_of(c.causes.begin(), c.causes.end(), [&](const std::string& cause) {
        return text.find(cause) != std::string::npos;
      })) << text;
      if (c.fault == Fault::kEio) {
        EXPECT_EQ(r.status.systemError(), EIO);
      }
      EXPECT_TRUE(test::readFile(file) == damaged);
      EXPECT_EQ(filesIn(dir.path()), 1u);
    }
  }
}

// Repairing is deterministic, and repairing the result finds nothing to do.
// Progress moves with the work through the run (the first look, the mended
// copy, its verification), long values included, rather than jumping.
TEST_F(RepairTest, ProgressMovesThroughTheRun) {
  jetgen::Options options;
  // About 4 MiB (4u << 20 bytes), large enough for progress to be reported many times.
  options.targetBytes = 4u << 20;
  MemoryFile file;
  ASSERT_TRUE(jetgen::generate(file, options).ok());
  std::string bytes(file.bytes().begin(), file.bytes().end());
  // A user left in the commit table: mended by rewriting the file.
  bytes[4096 - header::kCommitTableLength + 2 * 7] = 0x03;
  test::TempDir dir;
  const fs::path path = dir.path() / "g.mdb";
  test::overwriteFile(path, bytes);
  test::ProgressRecorder progress;
  RepairOptions repair;
  repair.progress = progress.callback();
  const RepairResult r = repairDatabase(path, repair);
  ASSERT_TRUE(r.rewritten()) << mendedText(r);
  // ProgressRecorder judges how the recorded calls advanced, with 20 as its step count.
  progress.expectEndsInSteps(20);
}

TEST_F(RepairTest, SameDamageSameBytesAndNothingLeftToMend) {
  const std::string damaged = rowCountDamaged(source("indexTest Jet 4"));
  test::TempDir dir;
  const fs::path a = dir.path() / "a.mdb", b = dir.path() / "b.mdb";
  test::overwriteFile(a, damaged);
  test::overwriteFile(b, damaged);
  // Two copies with the same damage are repaired separately and must match byte for byte.
  ASSERT_TRUE(repairDatabase(a).rewritten());
  ASSERT_TRUE(repairDatabase(b).rewritten());
  EXPECT_TRUE(test::readFile(a) == test::readFile(b));
  // Repairing the result again must succeed and find nothing to mend.
  const RepairResult again = repairDatabase(a);
  EXPECT_TRUE(again.ok() && again.mended.empty()) << mendedText(again);
}

// Exit 0 with one line naming the mend, then exit 0 and no change on the mended file; exit 1 for a
// file that is not a database (left as it was), for a missing file, and with no file given.
TEST_F(RepairTest, CommandLine) {
  test::TempDir dir;
  const fs::path file = dir.path() / "gen25.mdb";
  test::overwriteFile(file, rowCountDamaged(source("indexTest Jet 4")));
  auto r = test::runCommand({KOVMDB_PATH, "repair", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "reparado: tabla Table1: recontadas las filas\n");
  r = test::runCommand({KOVMDB_PATH, "repair", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "La base de datos no tiene daños; no se ha modificado.\n");
  test::overwriteFile(file, "no es una base de datos");
  r = test::runCommand({KOVMDB_PATH, "repair", file.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("no se pueden reparar"), std::string::npos) << r.output;
  EXPECT_EQ(test::readFile(file), "no es una base de datos");
  r = test::runCommand({KOVMDB_PATH, "repair", (dir.path() / "falta.mdb").string()});
  EXPECT_EQ(r.exitCode, 1);
  // The missing-file message must not carry the system's English "No such" text.
  EXPECT_EQ(r.output.find("No such"), std::string::npos) << r.output;
  r = test::runCommand({KOVMDB_PATH, "repair"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("uso: kovmdb repair"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace kov::jet
