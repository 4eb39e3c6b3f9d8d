// Damaged copies of a real Jet 4 file: each case breaks exactly one thing and
// asserts that opening, dumping and checking end in a fault or finding
// (page, object, kind), never a crash. Also built with ASan and UBSan.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/check/check.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/read/data_page.h"
#include "platform/jet/read/database.h"
#include "platform/jet/format/format.h"
#include "platform/jet/read/index_tree.h"
#include "platform/jet/read/row.h"
#include "platform/jet/read/table_scan.h"
#include "platform/jet/read/usage_map.h"
#include "requirements.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

// A copy of a fixture held in memory, damaged with named helpers, then written.
class DamagedFile {
 public:
  // Reads the whole fixture into memory. A file that cannot be opened gives an empty buffer, and
  // any later setByte then throws.
  explicit DamagedFile(const fs::path& source) {
    std::ifstream in(source, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void setByte(PageNumber page, std::size_t offset, std::uint8_t value) {
    // Byte index is page * pageSize_ + offset. Using at() makes an offset past the possibly
    // truncated buffer throw instead of writing outside it.
    bytes_.at(std::size_t{page} * pageSize_ + offset) = static_cast<char>(value);
  }
  void setU16(PageNumber page, std::size_t offset, std::uint16_t value) {
    // Writes little-endian, low byte first: 0x1FF0 becomes F0 then 1F.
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
    // Scans every byte offset, aligned or not, up to the last 4 bytes of the page. The first match
    // wins.
    for (std::size_t o = 0; o + 4 <= pageSize_; ++o) {
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= std::uint32_t{byteAt(page, o + i)} << (8 * i);
      if (v == value) return o;
    }
    // When the value is not found, records a failure and returns 0, so the caller's write lands at
    // the start of the page.
    ADD_FAILURE() << "value not on page " << page;
    return 0;
  }
  void truncateToBytes(std::size_t n) { bytes_.resize(n); }
  // Keeps pages 0 to n-1 whole and removes page n and every page after it.
  void truncateToPages(PageNumber n) { bytes_.resize(std::size_t{n} * pageSize_); }
  fs::path writeTo(const fs::path& dir) const {
    fs::path out = dir / "damaged.mdb";
    // The output name is always damaged.mdb, so each case replaces the previous case's file.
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
  std::int32_t tableId = 0;      // Table1's catalog id
  PageNumber tdef = 0;           // Table1's definition
  PageNumber dataPage = 0;       // its first data page
  std::uint32_t ownedMap = 0;    // row pointer of its owned-pages map
  std::uint32_t indexMap = 0;    // row pointer of its first index's map
  PageNumber indexLeaf = 0;      // root leaf of that index
  std::uint32_t rowCount = 0;
  PageNumber pages = 0;
  PageNumber catalogPage = 0;    // MSysObjects data page holding Table1's row
};

// Learned from the pristine fixture through the engine itself. Only the table named Table1 fills
// the table fields; if it is missing, tdef stays 0, which SetUp rejects.
Layout learn(const fs::path& file) {
  Layout l;
  auto db = Database::open(file);
  EXPECT_TRUE(db.ok()) << db.status().message();
  if (!db.ok()) return l;
  for (const auto* e : (*db)->tables()) {
    if (e->name != "Table1") continue;
    l.catalogPage = e->page;
    l.tableId = e->id;
    auto t = (*db)->readTable(*e);
    EXPECT_TRUE(t.ok());
    l.tdef = t->firstPage();
    l.ownedMap = t->ownedPagesMap();
    // Uses the first physical index only: its used-pages map pointer and its root page.
    l.indexMap = t->physicalIndexes().at(0).usedPagesMap;
    l.indexLeaf = t->physicalIndexes().at(0).root;
    l.rowCount = t->rowCount();
    auto map = UsageMap::read((*db)->pages(), l.ownedMap);
    EXPECT_TRUE(map.ok());
    // The first page listed in the owned-pages map is taken as the data page.
    l.dataPage = map->pages().at(0);
  }
  l.pages = (*db)->pages().pageCount();
  return l;
}

// Opens and dumps every user table through the engine; the first failure.
Status openAndReadAll(const fs::path& file) {
  auto db = Database::open(file);
  if (!db.ok()) return db.error();
  for (const auto* e : (*db)->tables()) {
    auto t = (*db)->readTable(*e);
    if (!t.ok()) return t.error();
    auto scan = TableScan::open((*db)->pages(), *t);
    if (!scan.ok()) return scan.error();
    RowDecoder decoder(*t, (*db)->pages(), (*db)->codePage());
    std::vector<Value> values;
    for (;;) {
      auto next = scan->next();
      if (!next.ok()) return next.error();
      // An empty result from next() marks the end of the scan.
      if (!*next) break;
      KOV_RETURN_IF_ERROR(decoder.decode((*next)->bytes, (*next)->dataPage, values));
    }
  }
  return Status::OK();
}

struct DamageCase {
  const char* name;
  std::function<void(DamagedFile&, const Layout&)> damage;
  // The finding check must report: its page, object and kind.
  std::function<PageNumber(const Layout&)> page;
  std::function<ObjectRef(const Layout&)> object;
  FaultKind kind;
  // Only checked when true. When false, reading may still succeed while the check reports the
  // finding.
  bool readFails;  // opening + reading every table fails too
};

ObjectRef table1(const Layout& l) { return ObjectRef::tableId(l.tableId); }
ObjectRef index0(const Layout& l) { return ObjectRef::indexOf(l.tableId, 0); }
ObjectRef kindOnly(ObjectKind k) { return ObjectRef::of(k); }

class DamagedFileTest : public ::testing::Test {
 protected:
  // The layout is learned per test from the unchanged fixture, so every damage offset refers to
  // pristine positions.
  void SetUp() override {
    KOV_REQUIRE(test::missingJetFixtures());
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
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->clean()) << describeFault(report->findings.front(), report->tableNames);
  EXPECT_TRUE(openAndReadAll(file.writeTo(dir_.path())).ok());
}

TEST_F(DamagedFileTest, EachDamageGivesItsFinding) {
  using K = FaultKind;
  // Findings about the catalog, header or whole file carry only an object kind, not a table id.
  const auto catalog = [](const Layout&) { return kindOnly(ObjectKind::kCatalog); };
  const auto header = [](const Layout&) { return kindOnly(ObjectKind::kHeader); };
  const auto file = [](const Layout&) { return kindOnly(ObjectKind::kFile); };
  const DamageCase cases[] = {
      {"truncated before the table's definition",
       [](DamagedFile& f, const Layout& l) { f.truncateToPages(l.tdef); },
       [](const Layout& l) { return l.catalogPage; }, catalog, K::kPageOutsideFile, true},
      {"truncated after the definition, before the rows",
       [](DamagedFile& f, const Layout& l) { f.truncateToPages(l.dataPage); },
       [](const Layout& l) { return rowPointerPage(l.ownedMap); }, table1,
       K::kMapPagesOutsideFile, true},
      {"file not a multiple of the page size",
       [](DamagedFile& f, const Layout& l) { f.truncateToBytes(l.pages * f.pageSize() - 100); },
       [](const Layout& l) { return l.pages - 1; }, file, K::kPartialPage, false},
      {"wrong page type at a table definition",
       [](DamagedFile& f, const Layout& l) { f.setByte(l.tdef, 0, page_type::kData); },
       [](const Layout& l) { return l.tdef; }, table1, K::kWrongPageType, true},
      {"table definition continues past the end",
       [](DamagedFile& f, const Layout& l) { f.setU32(l.tdef, tdef::kNextPageOffset, l.pages + 7); },
       [](const Layout& l) { return l.tdef; }, table1, K::kPageOutsideFile, true},
      {"loop in the table definition chain",
       [](DamagedFile& f, const Layout& l) { f.setU32(l.tdef, tdef::kNextPageOffset, l.tdef); },
       [](const Layout& l) { return l.tdef; }, table1, K::kChainLoop, true},
      {"row offset outside its page",
       [](DamagedFile& f, const Layout& l) {
         // Replaces row 0's row-table entry with offset 0x1FF0, which the check must report as
         // kRowOutOfPlace.
         f.setU16(l.dataPage, data_page::kJet4RowTableOffset, 0x1FF0);
       },
       [](const Layout& l) { return l.dataPage; }, table1, K::kRowOutOfPlace, true},
      {"usage map of the table points past the end",
       [](DamagedFile& f, const Layout& l) {
         // Finds the owned-pages map's row pointer inside the definition by its value and points
         // it at row 0 of page pages+3. The finding is expected at that missing page.
         f.setU32(l.tdef, f.findU32(l.tdef, l.ownedMap), makeRowPointer(l.pages + 3, 0));
       },
       [](const Layout& l) { return l.pages + 3; }, table1, K::kPageOutsideFile, true},
      {"row count above the rows",
       [](DamagedFile& f, const Layout& l) { f.setU32(l.tdef, tdef::kJet4.numRows, l.rowCount + 5); },
       [](const Layout& l) { return l.tdef; }, table1, K::kRowCountAboveRows, false},
      {"index entry naming no row",
       [](DamagedFile& f, const Layout& l) {
         // The first entry ends at the first set bit of the entry mask; its
         // last byte is the row number of the row it names.
         std::size_t end = 0;
         // Worked example: if the first nonzero mask byte is one past `mask` and holds 0x04, then
         // ctz gives 2 and end = 1*8 + 2 = 10. The entry spans firstEntry to firstEntry+9, and its
         // byte at firstEntry+9 becomes 200.
         for (std::size_t byte = index_page::kJet4.mask; byte < index_page::kJet4.firstEntry; ++byte)
           if (std::uint8_t b = f.byteAt(l.indexLeaf, byte)) {
             end = (byte - index_page::kJet4.mask) * 8 + static_cast<std::size_t>(__builtin_ctz(b));
             break;
           }
         f.setByte(l.indexLeaf, index_page::kJet4.firstEntry + end - 1, 200);
       },
       [](const Layout& l) { return l.dataPage; }, index0, K::kIndexEntryNoRow, false},
      {"pages owned by two objects",
       [](DamagedFile& f, const Layout& l) {
         // Gives the index the table's owned-pages map, so both objects claim the same data pages.
         f.setU32(l.tdef, f.findU32(l.tdef, l.indexMap), l.ownedMap);
       },
       [](const Layout& l) { return l.dataPage; }, index0, K::kPageOwnedTwice, false},
      {"garbage header",
       [](DamagedFile& f, const Layout&) {
         for (std::size_t o = 0; o < 32; ++o) f.setByte(0, o, 0xAB);
       },
       [](const Layout&) { return PageNumber{0}; }, header, K::kNotJet, true},
      {"shorter than one page",
       [](DamagedFile& f, const Layout&) { f.truncateToBytes(1000); },
       [](const Layout&) { return PageNumber{0}; }, file, K::kFileTooShort, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedFile damaged(fixture_);
    c.damage(damaged, layout_);
    const fs::path path = damaged.writeTo(dir_.path());

    // Reading must fail only in cases marked readFails. Then the status must be kCorrupt and carry
    // a Fault.
    Status read = openAndReadAll(path);
    if (c.readFails) {
      EXPECT_FALSE(read.ok());
      EXPECT_EQ(read.code(), ErrorCode::kCorrupt) << describeStatus(read);
      EXPECT_NE(faultOf(read), nullptr);
    }
    auto report = checkDatabase(path);
    ASSERT_TRUE(report.ok()) << describeStatus(report.status());
    ASSERT_FALSE(report->clean());
    // A finding matches only when page, object and kind all agree. Other findings may appear
    // alongside it.
    bool found = false;
    for (const auto& f : report->findings)
      if (f.page == c.page(layout_) && f.object == c.object(layout_) && f.kind == c.kind)
        found = true;
    std::string all;
    for (const auto& f : report->findings) all += describeFault(f, report->tableNames) + "\n";
    EXPECT_TRUE(found) << "expected page " << c.page(layout_) << " ("
                       << describeObject(c.object(layout_), report->tableNames) << "), kind "
                       << static_cast<int>(c.kind) << "\ngot:\n" << all;
  }
}

TEST_F(DamagedFileTest, FindingsStopAtTheCap) {
  DamagedFile file(fixture_);
  // Three separate damages, each enough for at least one finding. With maxFindings at 1, exactly
  // one finding is kept and the report is marked truncated.
  for (std::size_t o = 0; o < 8; ++o) file.setByte(1, 0x100 + o, 0xFF);  // many pages "free"
  file.setU32(layout_.tdef, tdef::kJet4.numRows, layout_.rowCount + 5);
  file.setU16(layout_.dataPage, data_page::kJet4RowTableOffset, 0x1FF0);
  CheckOptions options;
  options.maxFindings = 1;
  auto report = checkDatabase(file.writeTo(dir_.path()), options);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->findings.size(), 1u);
  EXPECT_TRUE(report->truncated);
}

// The first moved row (flag 0x4000) of a file: where its row-table entry is and
// the row pointer it holds.
struct MovedRowAt {
  PageNumber page = 0;
  unsigned row = 0;
  std::uint32_t target = 0;
};

// Walks tables in catalog order, each table's pages in map order, then rows in order. It takes the
// first live row flagged as a lookup, whose first 4 bytes are the row pointer. It returns all
// zeros if none is found.
MovedRowAt findMovedRow(const fs::path& file) {
  MovedRowAt at;
  auto db = Database::open(file);
  if (!db.ok()) return at;
  for (const auto* e : (*db)->tables()) {
    auto t = (*db)->readTable(*e);
    if (!t.ok()) continue;
    auto map = UsageMap::read((*db)->pages(), t->ownedPagesMap());
    if (!map.ok()) continue;
    for (PageNumber p : map->pages()) {
      auto dp = DataPage::read((*db)->pages(), p);
      if (!dp.ok()) continue;
      for (unsigned r = 0; r < dp->rowCount(); ++r) {
        auto slot = dp->slot(r);
        if (slot.ok() && slot->lookup && !slot->deleted) {
          at = {p, r, le32(dp->rowBytes(*slot).data())};
          return at;
        }
      }
    }
  }
  return at;
}

TEST(MovedRowTest, ReaderAndCheckFollowOneRule) {
  KOV_REQUIRE(test::missingJetFixtures());
  const fs::path fixture = test::sharedDir() / "fixtures/jet/jackcess-overflowTestV2000.mdb";
  const MovedRowAt moved = findMovedRow(fixture);
  ASSERT_NE(moved.page, 0u) << "no moved row in the fixture";
  const PageNumber targetPage = rowPointerPage(moved.target);
  const unsigned targetRow = rowPointerRow(moved.target);
  // Row-table entries are 2 bytes each, so for row 3 the entry sits at kJet4RowTableOffset + 6.
  const std::size_t targetEntry = data_page::kJet4RowTableOffset + 2 * std::size_t{targetRow};
  // The moved row's offset within its page, read from its row-table entry with the flag bits
  // masked off. The pointer stored there is what the last two cases overwrite.
  const std::size_t pointerAt = [&] {
    DamagedFile f(fixture);
    const std::uint16_t entry = static_cast<std::uint16_t>(
        f.byteAt(moved.page, data_page::kJet4RowTableOffset + 2 * moved.row) |
        f.byteAt(moved.page, data_page::kJet4RowTableOffset + 2 * moved.row + 1) << 8);
    return static_cast<std::size_t>(entry & data_page::kRowOffsetMask);
  }();
  test::TempDir dir;
  struct Case {
    const char* name;
    std::function<void(DamagedFile&)> damage;
    FaultKind kind;
    PageNumber page;
  } cases[] = {
      {"target marked live",
       [&](DamagedFile& f) {
         // Keeping only the low 5 bits of the entry's high byte clears its top three flag bits, so
         // the target reads as a live row.
         f.setByte(targetPage, targetEntry + 1, f.byteAt(targetPage, targetEntry + 1) & 0x1F);
       },
       FaultKind::kMovedRowTarget, targetPage},
      {"target is itself a moved row (a chain)",
       [&](DamagedFile& f) {
         // Setting 0x40 in the high byte is the 0x4000 flag, which marks the target as a moved row
         // itself.
         f.setByte(targetPage, targetEntry + 1,
                   (f.byteAt(targetPage, targetEntry + 1) & 0x1F) | 0x40);
       },
       FaultKind::kMovedRowTarget, targetPage},
      {"pointer past the end of the file",
       [&](DamagedFile& f) { f.setU32(moved.page, pointerAt, makeRowPointer(60000, 0)); },
       FaultKind::kPageOutsideFile, moved.page},
      {"pointer to a row the page lacks",
       [&](DamagedFile& f) { f.setU32(moved.page, pointerAt, makeRowPointer(targetPage, 250)); },
       FaultKind::kRowMissing, targetPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedFile file(fixture);
    c.damage(file);
    const fs::path path = file.writeTo(dir.path());
    // The reader and the check must agree: the read's Fault has the same kind and page that the
    // check lists.
    Status read = openAndReadAll(path);
    const Fault* f = faultOf(read);
    ASSERT_NE(f, nullptr) << describeStatus(read);
    EXPECT_EQ(f->kind, c.kind) << describeStatus(read);
    EXPECT_EQ(f->page, c.page) << describeStatus(read);
    auto report = checkDatabase(path);
    ASSERT_TRUE(report.ok());
    bool found = false;
    for (const auto& finding : report->findings)
      found = found || (finding.kind == c.kind && finding.page == c.page);
    EXPECT_TRUE(found) << (report->clean() ? std::string("clean")
                                           : describeFault(report->findings[0], report->tableNames));
  }
}

TEST(CheckFileTest, MissingFileIsAnErrorNotAReport) {
  auto report = checkDatabase("/nonexistent/kov/none.mdb");
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.status().code(), ErrorCode::kNotFound);
  // A missing file gives an error status with code kNotFound and runtime error 53, not a report
  // with findings.
  EXPECT_EQ(report.status().runtimeError(), 53);
}

}  // namespace
}  // namespace kov::jet
