// Damaged copies of a real Jet 4 file: each case breaks exactly one thing and
// asserts that opening, dumping and checking end in a clear error or finding
// (page, object, key words), never a crash. Also built with ASan and UBSan.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/check/check.h"
#include "platform/jet/read/database.h"
#include "platform/jet/format/format.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/read/usage_map.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

// A copy of a fixture held in memory, damaged with named helpers, then written.
class DamagedFile {
 public:
  explicit DamagedFile(const fs::path& source) {
    std::ifstream in(source, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void setByte(PageNumber page, std::size_t offset, std::uint8_t value) {
    bytes_.at(std::size_t{page} * pageSize_ + offset) = static_cast<char>(value);
  }
  void setU16(PageNumber page, std::size_t offset, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) setByte(page, offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void setU32(PageNumber page, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) setByte(page, offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
  }
  std::uint8_t byteAt(PageNumber page, std::size_t offset) const {
    return static_cast<std::uint8_t>(bytes_.at(std::size_t{page} * pageSize_ + offset));
  }
  // Offset within `page` of the first 4-byte little-endian `value`.
  std::size_t findU32(PageNumber page, std::uint32_t value) const {
    for (std::size_t o = 0; o + 4 <= pageSize_; ++o) {
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= std::uint32_t{byteAt(page, o + i)} << (8 * i);
      if (v == value) return o;
    }
    ADD_FAILURE() << "value not on page " << page;
    return 0;
  }
  void truncateToBytes(std::size_t n) { bytes_.resize(n); }
  void truncateToPages(PageNumber n) { bytes_.resize(std::size_t{n} * pageSize_); }
  fs::path writeTo(const fs::path& dir) const {
    fs::path out = dir / "damaged.mdb";
    std::ofstream(out, std::ios::binary).write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    return out;
  }
  std::size_t pageSize() const { return pageSize_; }

 private:
  std::vector<char> bytes_;
  std::size_t pageSize_ = kJet4PageSize;
};

// Facts about the pristine fixture, found with the engine itself.
struct Layout {
  PageNumber tdef = 0;           // Table1's definition
  PageNumber dataPage = 0;       // its first data page
  std::uint32_t ownedMap = 0;    // row pointer of its owned-pages map
  std::uint32_t indexMap = 0;    // row pointer of its first index's map
  PageNumber indexLeaf = 0;      // root leaf of that index
  std::uint32_t rowCount = 0;
  PageNumber pages = 0;
  PageNumber catalogPage = 0;    // MSysObjects data page holding Table1's row
};

Layout learn(const fs::path& file) {
  Layout l;
  auto db = Database::open(file);
  EXPECT_TRUE(db.isOk()) << db.status().message();
  if (!db) return l;
  for (const auto* e : (*db)->tables()) {
    if (e->name != "Table1") continue;
    l.catalogPage = e->page;
    auto t = (*db)->readTable(*e);
    EXPECT_TRUE(t.isOk());
    l.tdef = t->firstPage();
    l.ownedMap = t->ownedPagesMap();
    l.indexMap = t->physicalIndexes().at(0).usedPagesMap;
    l.indexLeaf = t->physicalIndexes().at(0).root;
    l.rowCount = t->rowCount();
    auto map = UsageMap::read((*db)->pages(), l.ownedMap);
    EXPECT_TRUE(map.isOk());
    l.dataPage = map->pages().at(0);
  }
  l.pages = (*db)->pages().pageCount();
  return l;
}

// Opens and dumps every user table through the engine; the first failure.
Status openAndReadAll(const fs::path& file) {
  auto db = Database::open(file);
  if (!db) return db.error();
  for (const auto* e : (*db)->tables()) {
    auto t = (*db)->readTable(*e);
    if (!t) return t.error();
    auto scan = TableScan::open((*db)->pages(), *t);
    if (!scan) return scan.error();
    RowDecoder decoder(*t, (*db)->pages(), (*db)->codePage());
    std::vector<Value> values;
    for (;;) {
      auto next = scan->next();
      if (!next) return next.error();
      if (!*next) break;
      KOV_RETURN_IF_ERROR(decoder.decode((*next)->bytes, (*next)->dataPage, values));
    }
  }
  return Status::ok();
}

struct DamageCase {
  const char* name;
  std::function<void(DamagedFile&, const Layout&)> damage;
  // The finding check must report: its page, object and words of its message.
  std::function<PageNumber(const Layout&)> page;
  const char* object;
  const char* words;
  bool readFails;  // opening + reading every table fails too
};

class DamagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::sharedDir().empty()) GTEST_SKIP() << "KOV_SHARED_DIR (../shared) is not available";
    fixture_ = test::sharedDir() / "fixtures/jet/jackcess-indexTestV2000.mdb";
    layout_ = learn(fixture_);
    ASSERT_NE(layout_.tdef, 0u);
  }
  fs::path fixture_;
  Layout layout_;
  test::TempDir dir_;
};

TEST_F(DamagedFileTest, PristineCopyChecksClean) {
  DamagedFile file(fixture_);
  auto report = checkDatabase(file.writeTo(dir_.path()));
  ASSERT_TRUE(report.isOk());
  EXPECT_TRUE(report->clean()) << formatFinding(report->findings.front());
  EXPECT_TRUE(openAndReadAll(file.writeTo(dir_.path())).isOk());
}

TEST_F(DamagedFileTest, EachDamageGivesItsFinding) {
  const DamageCase cases[] = {
      {"truncated file",
       [](DamagedFile& f, const Layout& l) { f.truncateToPages(l.tdef); },
       [](const Layout& l) { return l.catalogPage; }, "catálogo",
       "la tabla \"Table1\" apunta a la página", true},
      {"file not a multiple of the page size",
       [](DamagedFile& f, const Layout& l) { f.truncateToBytes(l.pages * f.pageSize() - 100); },
       [](const Layout& l) { return l.pages - 1; }, "cabecera", "no es múltiplo", false},
      {"wrong page type at a table definition",
       [](DamagedFile& f, const Layout& l) { f.setByte(l.tdef, 0, page_type::kData); },
       [](const Layout& l) { return l.tdef; }, "tabla Table1",
       "se esperaba una página de definición de tabla y es de tipo 0x01", true},
      {"table definition continues past the end",
       [](DamagedFile& f, const Layout& l) { f.setU32(l.tdef, tdef::kNextPageOffset, l.pages + 7); },
       [](const Layout& l) { return l.tdef; }, "tabla Table1", "fuera del archivo", true},
      {"loop in the table definition chain",
       [](DamagedFile& f, const Layout& l) { f.setU32(l.tdef, tdef::kNextPageOffset, l.tdef); },
       [](const Layout& l) { return l.tdef; }, "tabla Table1", "bucle", true},
      {"row offset outside its page",
       [](DamagedFile& f, const Layout& l) {
         f.setU16(l.dataPage, data_page::kJet4RowTableOffset, 0x1FF0);
       },
       [](const Layout& l) { return l.dataPage; }, "tabla Table1", "fuera de su sitio", true},
      {"usage map of the table points past the end",
       [](DamagedFile& f, const Layout& l) {
         f.setU32(l.tdef, f.findU32(l.tdef, l.ownedMap), makeRowPointer(l.pages + 3, 0));
       },
       [](const Layout& l) { return l.pages + 3; }, "tabla Table1", "fuera del archivo", true},
      {"row count above the rows",
       [](DamagedFile& f, const Layout& l) { f.setU32(l.tdef, tdef::kJet4.numRows, l.rowCount + 5); },
       [](const Layout& l) { return l.tdef; }, "tabla Table1", "filas y la tabla tiene", false},
      {"index entry naming no row",
       [](DamagedFile& f, const Layout& l) {
         // The first entry ends at the first set bit of the entry mask; its
         // last byte is the row number of the row it names.
         std::size_t end = 0;
         for (std::size_t byte = index_page::kJet4.mask; byte < index_page::kJet4.firstEntry; ++byte)
           if (std::uint8_t b = f.byteAt(l.indexLeaf, byte)) {
             end = (byte - index_page::kJet4.mask) * 8 + static_cast<std::size_t>(__builtin_ctz(b));
             break;
           }
         f.setByte(l.indexLeaf, index_page::kJet4.firstEntry + end - 1, 200);
       },
       [](const Layout& l) { return l.dataPage; }, "tabla Table1, índice 0", "que no existe",
       false},
      {"pages owned by two objects",
       [](DamagedFile& f, const Layout& l) {
         f.setU32(l.tdef, f.findU32(l.tdef, l.indexMap), l.ownedMap);
       },
       [](const Layout& l) { return l.dataPage; }, "tabla Table1, índice 0", "ya pertenece a tabla Table1",
       false},
      {"garbage header",
       [](DamagedFile& f, const Layout&) {
         for (std::size_t o = 0; o < 32; ++o) f.setByte(0, o, 0xAB);
       },
       [](const Layout&) { return PageNumber{0}; }, "cabecera", "no es una base de datos Jet", true},
      {"shorter than one page",
       [](DamagedFile& f, const Layout&) { f.truncateToBytes(1000); },
       [](const Layout&) { return PageNumber{0}; }, "cabecera", "demasiado corto", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedFile file(fixture_);
    c.damage(file, layout_);
    const fs::path path = file.writeTo(dir_.path());

    Status read = openAndReadAll(path);
    if (c.readFails) {
      EXPECT_FALSE(read.isOk());
      EXPECT_EQ(read.code(), Status::Code::kCorrupt) << read.message();
    }
    auto report = checkDatabase(path);
    ASSERT_TRUE(report.isOk()) << report.status().message();
    ASSERT_FALSE(report->clean());
    bool found = false;
    for (const auto& f : report->findings)
      if (f.page == c.page(layout_) && f.object == c.object &&
          f.message.find(c.words) != std::string::npos)
        found = true;
    std::string all;
    for (const auto& f : report->findings) all += formatFinding(f) + "\n";
    EXPECT_TRUE(found) << "expected page " << c.page(layout_) << " (" << c.object << "): "
                       << c.words << "\ngot:\n" << all;
  }
}

TEST_F(DamagedFileTest, FindingsStopAtTheCap) {
  DamagedFile file(fixture_);
  for (std::size_t o = 0; o < 8; ++o) file.setByte(1, 0x100 + o, 0xFF);  // many pages "free"
  file.setU32(layout_.tdef, tdef::kJet4.numRows, layout_.rowCount + 5);
  file.setU16(layout_.dataPage, data_page::kJet4RowTableOffset, 0x1FF0);
  CheckOptions options;
  options.maxFindings = 1;
  auto report = checkDatabase(file.writeTo(dir_.path()), options);
  ASSERT_TRUE(report.isOk());
  EXPECT_EQ(report->findings.size(), 1u);
  EXPECT_TRUE(report->truncated);
}

TEST(CheckFileTest, MissingFileIsAnErrorNotAReport) {
  auto report = checkDatabase("/nonexistent/kov/none.mdb");
  ASSERT_FALSE(report.isOk());
  EXPECT_EQ(report.status().code(), Status::Code::kNotFound);
  EXPECT_EQ(report.status().runtimeError(), 53);
}

}  // namespace
}  // namespace kov::jet
