// Mutation sweep over the Jet fixtures: copies of each file with 4 bytes
// zeroed or flipped at strided offsets, and cut short, are compacted and
// checked. Whenever compaction refuses a copy as damaged, the check must
// have a finding for it and repair must not call the copy healthy.
//
// KOV_SWEEP_STRIDE sets the distance between mutated offsets (default 1999
// bytes, prime so that the offsets fall at every place of a page),
// KOV_SWEEP_PHASE the first one (default 0) and KOV_SWEEP_FIXTURE, when set,
// the one fixture to sweep; every copy that breaks the rule is listed with
// its fixture, offset and bytes. With KOV_SWEEP_VERBOSE set, the copies that
// compaction refuses for another reason while the check finds nothing are
// listed too (not failures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/check/check.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/read/database.h"
#include "platform/jet/repair/repair.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t setting(const char* name, std::size_t fallback) {
  const char* s = std::getenv(name);
  const long n = s ? std::atol(s) : -1;
  return n >= 0 ? static_cast<std::size_t>(n) : fallback;
}

struct Mutation {
  std::string what;  // "zero 4 at 8676", "cut to 12288"
  std::string bytes;
};

// Calls `visit` with each mutated copy of `original` in turn (one copy is
// held at a time).
void forEachMutation(const std::string& original, const std::function<void(const Mutation&)>& visit) {
  const std::size_t step = std::max<std::size_t>(1, setting("KOV_SWEEP_STRIDE", 1999));
  Mutation m;
  for (std::size_t at = setting("KOV_SWEEP_PHASE", 0); at + 4 <= original.size(); at += step) {
    m.what = "zero 4 at " + std::to_string(at);
    m.bytes = original;
    m.bytes.replace(at, 4, 4, '\0');
    if (m.bytes != original) visit(m);
    const std::size_t flipAt = at + step / 2;
    if (flipAt + 4 > original.size()) continue;
    m.what = "flip 4 at " + std::to_string(flipAt);
    m.bytes = original;
    for (std::size_t k = 0; k < 4; ++k) m.bytes[flipAt + k] = static_cast<char>(~m.bytes[flipAt + k]);
    visit(m);
  }
  for (std::size_t cut : {original.size() / 2, original.size() - 4096, original.size() - 2048,
                          original.size() - 1, std::size_t{4096 * 3}}) {
    if (cut >= original.size()) continue;
    visit({"cut to " + std::to_string(cut), original.substr(0, cut)});
  }
}

// What one mutated copy shows: compaction's verdict against the check's and
// repair's. Empty when the rule holds.
std::string blindness(const fs::path& dir, const Mutation& m, const std::string& password) {
  const fs::path source = dir / "origen.mdb";
  const fs::path copy = dir / "copia.mdb";
  test::overwriteFile(source, m.bytes);
  CompactOptions options;
  options.password = password;
  const CompactResult compacted = compactDatabase(source, copy, options);
  std::error_code ec;
  fs::remove(copy, ec);
  const std::string verdict = compactFailureText(compacted);
  if (compacted.failure != MaintenanceFailure::kDamaged) {
    if (!compacted.ok() && std::getenv("KOV_SWEEP_VERBOSE")) {
      auto report = checkDatabase(source);
      if (report.ok() && report->clean())
        std::printf("(%s: %s)\n", m.what.c_str(), verdict.c_str());
    }
    return {};
  }
  auto report = checkDatabase(source);
  if (!report.ok())
    return m.what + ": the check failed (" + report.status().message() + "); " + verdict;
  if (report->clean()) return m.what + ": the check finds nothing; " + verdict;
  const RepairResult repaired = repairDatabase(source);
  if (repaired.ok() && repaired.mended.empty())
    return m.what + ": repair finds the file healthy; " + verdict;
  return {};
}

TEST(MutationSweepTest, WhatCompactionRefusesAsDamageTheCheckFinds) {
  const fs::path fixtures = test::sharedDir() / "fixtures/jet";
  if (!fs::exists(fixtures)) GTEST_SKIP() << "sin ../shared/fixtures/jet";
  // Copies live in memory when they can: a compaction syncs its copy.
  std::optional<test::ScopedEnv> inMemory;
  if (fs::is_directory("/dev/shm")) inMemory.emplace("TMPDIR", "/dev/shm");
  test::TempDir dir;
  std::size_t copies = 0;
  std::vector<std::string> blind;
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    if (entry.path().extension() != ".mdb") continue;
    const char* only = std::getenv("KOV_SWEEP_FIXTURE");
    if (only && entry.path().filename() != only) continue;
    const std::string original = contentOf(entry.path());
    auto db = Database::open(entry.path());
    ASSERT_TRUE(db.ok()) << entry.path();
    const std::string password = (*db)->header().password;
    forEachMutation(original, [&](const Mutation& m) {
      ++copies;
      std::string b = blindness(dir.path(), m, password);
      if (!b.empty()) blind.push_back(entry.path().filename().string() + " " + b);
    });
  }
  for (const std::string& b : blind) ADD_FAILURE() << b;
  std::printf("%zu mutated copies, %zu where the check or repair missed the damage\n", copies,
              blind.size());
}

}  // namespace
}  // namespace kov::jet
