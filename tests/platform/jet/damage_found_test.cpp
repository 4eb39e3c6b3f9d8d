// Damaged copies of the fixtures that compaction refuses: for each, the
// check reports the fault where it is (kind and page), compaction refuses
// the copy as damaged and repair refuses it, leaving its bytes as they were.
// Each copy was once refused by compaction while the check found nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/jet/check/check.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/repair/repair.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using K = FaultKind;

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Case {
  const char* fixture;
  std::size_t offset;
  std::string bytes;  // written at `offset`
  K kind;             // the finding the check must report
  PageNumber page;
};

TEST(DamageFoundTest, WhatCompactionRefusesTheCheckFindsAndRepairRefuses) {
  const fs::path fixtures = test::sharedDir() / "fixtures/jet";
  if (!fs::exists(fixtures)) GTEST_SKIP() << "sin ../shared/fixtures/jet";
  const Case cases[] = {
      // MSysObjects' own row no longer reads as a table at page 2.
      {"jackcess-emptyJet4.mdb", 8676, std::string(4, '\0'), K::kCatalogNotListed, 2},
      // An index of MSysObjects names a column the table lacks.
      {"jackcess-emptyJet4.mdb", 8997, "\x00\x00\xF7\x00"s, K::kIndexColumnMissing, 2},
      // A Jet 3 column name with a byte its code page lacks.
      {"jackcess-delTestV1997.mdb", 59472, "\x81"s, K::kNameInvalid, 29},
      // A Long column of Table1 declared 256 bytes long: its rows are shorter.
      {"reader-V2003-no-password.mdb", 188514, "\x00\x01"s, K::kColumnOutsideRow, 48},
      // Keys of the system tables' indexes (whose Ids a copy encodes again)
      // that do not hold their rows' values: a column of MSysACEs' index
      // turned descending, Id keys of MSysObjects overwritten.
      {"jackcess-emptyJet4.mdb", 12535, "\xFF\x00\x00\x98"s, K::kIndexKeyMismatch, 18},
      {"jackcess-emptyJet4.mdb", 73566, std::string(4, '\0'), K::kIndexKeyMismatch, 17},
      {"jackcess-indexTestV1997.mdb", 37759, std::string(4, '\0'), K::kIndexKeyMismatch, 18},
      {"reader-V2003-no-password.mdb", 70964, "\xF0\xF7\xFF\xFC"s, K::kIndexKeyMismatch, 17},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " at " + std::to_string(c.offset));
    std::string bytes = contentOf(fixtures / c.fixture);
    ASSERT_LE(c.offset + c.bytes.size(), bytes.size());
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    const fs::path file = dir.path() / "dañada.mdb";
    test::overwriteFile(file, bytes);

    auto report = checkDatabase(file);
    ASSERT_TRUE(report.ok()) << report.status().message();
    bool found = false;
    for (const Fault& f : report->findings) found = found || (f.kind == c.kind && f.page == c.page);
    EXPECT_TRUE(found) << (report->clean() ? std::string("sin hallazgos")
                                           : describeFault(report->findings.front(),
                                                           report->tableNames));

    const CompactResult compacted = compactDatabase(file, dir.path() / "copia.mdb");
    EXPECT_EQ(compacted.failure, MaintenanceFailure::kDamaged) << compactFailureText(compacted);
    EXPECT_FALSE(fs::exists(dir.path() / "copia.mdb"));
    fs::remove(dir.path() / "copia.mdb");

    const RepairResult repaired = repairDatabase(file);
    EXPECT_EQ(repaired.failure, MaintenanceFailure::kDamaged) << repairFailureText(repaired);
    EXPECT_EQ(contentOf(file), bytes);
  }
}

}  // namespace
}  // namespace kov::jet
