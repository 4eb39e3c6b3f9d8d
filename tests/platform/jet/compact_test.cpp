// compactDatabase and kovmdb compact over the fixtures and generated files:
// the copy reads the same in kovmdb, mdbtools and mdb-reader, checks clean,
// has no page that is neither used nor listed free, is not larger, and
// compacting it again gives the same bytes; the source is
// never changed; refusals leave no destination.
#include <gtest/gtest.h>

#include <QJsonObject>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "generator.h"
#include "independent_readers.h"
#include "lock_holder.h"
#include "progress_recorder.h"
#include "platform/jet/check/check.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/jet/read/database.h"
#include "platform/jet/write/memory_file.h"
#include "requirements.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

// Runs the kovmdb command-line tool's JSON dump on the file and returns what it printed. The tests
// compare two files by comparing these dumps as plain strings. A nonzero exit is recorded as a
// failure, but the output is still returned.
std::string kovmdbDump(const fs::path& file) {
  const auto r = test::runCommand({KOVMDB_PATH, "dump", "--json", file.string()});
  EXPECT_EQ(r.exitCode, 0) << file;
  return r.output;
}

// Collects the user table names through Database::open. These names are what expectReadAlike
// compares. When the file does not open, the failure is recorded and the list comes back empty.
std::vector<std::string> userTableNames(const fs::path& file) {
  std::vector<std::string> names;
  auto db = Database::open(file);
  EXPECT_TRUE(db.ok()) << file;
  if (db.ok())
    for (const CatalogEntry* t : (*db)->tables()) names.push_back(t->name);
  return names;
}

// Returns the header's password, or an empty string when the file does not open. That empty string
// is then passed on as the compaction password.
std::string passwordOf(const fs::path& file) {
  auto db = Database::open(file);
  return db.ok() ? (*db)->header().password : std::string();
}

TEST(CompactTest, EveryFixtureCompactsToACopyThatReadsTheSame) {
  const fs::path fixtures = test::sharedDir() / "fixtures/jet";
  // Skips the test when the shared Jet fixtures are missing.
  KOV_REQUIRE(test::missingJetFixtures());
  // Decides once whether the external readers (mdbtools, mdb-reader) are installed. The
  // comparisons that need them are skipped per file at the end of the loop.
  const bool readers = test::available(test::missingReaders());
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    if (entry.path().extension() != ".mdb") continue;
    SCOPED_TRACE(entry.path().filename().string());
    test::TempDir dir;
    // Works on a copy in a temporary directory, so the fixture itself is never the source. The
    // copy's bytes are compared before and after.
    const fs::path source = dir.path() / "origen.mdb";
    fs::copy_file(entry.path(), source);
    const std::string before = test::readFile(source);
    const fs::path once = dir.path() / "una.mdb";
    const fs::path twice = dir.path() / "dos.mdb";
    CompactOptions options;
    options.password = passwordOf(source);
    // lastDone and lastTotal are shared with the callback. The callback checks that done never
    // goes down and keeps the last pair, so the checks after the call can see where progress
    // stopped.
    std::uint64_t lastDone = 0, lastTotal = 0;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
      EXPECT_GE(done, lastDone);
      lastDone = done;
      lastTotal = total;
    };
    CompactResult r = compactDatabase(source, once, options);
    ASSERT_TRUE(r.ok()) << compactFailureText(r);
    ++files;
    // Progress must finish exactly at its total, and the total must be nonzero. For example,
    // ending at 900 of 1000 fails.
    EXPECT_EQ(lastDone, lastTotal);
    EXPECT_GT(lastTotal, 0u);
    EXPECT_EQ(test::readFile(source), before) << "el origen cambió";
    // Compaction may leave the size unchanged but must never grow the file.
    EXPECT_LE(fs::file_size(once), fs::file_size(source));
    // The second compaction reports progress from zero again. Without this reset, its first report
    // would fail the never-goes-down check against the first run's final value.
    lastDone = 0;
    r = compactDatabase(once, twice, options);
    ASSERT_TRUE(r.ok()) << compactFailureText(r);
    // Compacting an already compacted copy must reproduce it byte for byte. This is why both
    // outputs are read whole and compared.
    EXPECT_TRUE(test::readFile(once) == test::readFile(twice)) << "compactar de nuevo cambia los bytes";

    auto report = checkDatabase(once);
    ASSERT_TRUE(report.ok());
    // Each check finding becomes its own failure, named through the report's table names.
    for (const auto& f : report->findings) ADD_FAILURE() << describeFault(f, report->tableNames);
    // Every page of the copy is used by one object or listed free.
    EXPECT_EQ(report->leakedPages, 0u) << "página " << report->firstLeakedPage;
    // The copy must dump exactly like the source.
    EXPECT_EQ(kovmdbDump(once), kovmdbDump(source));

    // The remaining comparisons need the external readers, so they run only when those are
    // installed.
    if (!readers) continue;
    // mdb-schema runs on both files. The copy's schema text must match the source's, and the tool
    // must exit cleanly on the copy.
    const auto schemaA = test::runCommand({"mdb-schema", source.string()});
    const auto schemaB = test::runCommand({"mdb-schema", once.string()});
    EXPECT_EQ(schemaB.exitCode, 0);
    EXPECT_EQ(schemaB.output, schemaA.output);
    test::expectReadAlike(source, once, userTableNames(source));
  }
  // At least 11 fixtures must have compacted. This keeps an empty or misnamed fixture directory
  // from passing with no work done.
  EXPECT_GE(files, 11);
}

struct Generated {
  fs::path path;
  jetgen::Report report;
};

// Builds the database in memory with jetgen, then writes its bytes to the given path. When
// generation fails, the failure is recorded and an empty Report is returned with the path.
Generated generate(const fs::path& path, jetgen::Options options) {
  MemoryFile file;
  auto report = jetgen::generate(file, options);
  EXPECT_TRUE(report.ok()) << report.status().message();
  test::overwriteFile(path, std::string(file.bytes().begin(), file.bytes().end()));
  return {path, report.ok() ? *report : jetgen::Report{}};
}

TEST(CompactTest, HalfDeletedCompactsNearTheSizeOfTheRemainingRows) {
  // Runs the same scenario once for each Jet version.
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    test::TempDir dir;
    jetgen::Options options;
    options.version = version;
    options.groups = 300;
    options.deletedShare = 0.5;
    options.password = "clave";
    // The two files come from the same options. They differ only in whether deleted rows are kept
    // in the file or never written, so the second file is the size the compacted first one should
    // approach.
    options.deleted = jetgen::Deleted::kKept;
    const Generated kept = generate(dir.path() / "borradas.mdb", options);
    options.deleted = jetgen::Deleted::kOmitted;
    const Generated omitted = generate(dir.path() / "sin.mdb", options);
    const fs::path compacted = dir.path() / "compactada.mdb";
    CompactOptions compact;
    compact.password = "clave";
    // The password must match the one the generator set; otherwise the source would not open.
    const CompactResult r = compactDatabase(kept.path, compacted, compact);
    ASSERT_TRUE(r.ok()) << compactFailureText(r);
    EXPECT_LT(fs::file_size(compacted), fs::file_size(kept.path));
    // Allows 10 % above the file written without deleted rows. For example, if the omitted file is
    // 1,000,000 bytes, the compacted one may be at most 1,100,000.
    EXPECT_LE(static_cast<double>(fs::file_size(compacted)),
              1.10 * static_cast<double>(fs::file_size(omitted.path)));
    EXPECT_EQ(kovmdbDump(compacted), kovmdbDump(omitted.path));
    auto report = checkDatabase(compacted);
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report->clean());
    EXPECT_EQ(report->leakedPages, 0u) << "página " << report->firstLeakedPage;
  }
}

// Pages nothing uses and the free map does not list are not damage (Jet
// leaves them behind), but the check counts them, and a compacted file has
// none.
TEST(CompactTest, LeftBehindPagesAreCountedAndNotCopied) {
  test::TempDir dir;
  jetgen::Options options;
  options.groups = 40;
  options.version = JetVersion::kJet4;
  const Generated g = generate(dir.path() / "origen.mdb", options);
  // Three pages added at the end, and taken out of the free map, which lists
  // every page past the end as free: pages nothing uses nor lists.
  std::string bytes = test::readFile(g.path);
  // Counts 4096-byte pages before the append. This count is the index of the first added page,
  // which the check must report as the first leaked page.
  const std::size_t pages = bytes.size() / 4096;
  bytes.append(3 * 4096, '\0');
  const auto at = [&](std::size_t offset) { return static_cast<std::uint8_t>(bytes[offset]); };
  // Reads a 16-bit little-endian value at offset 14 of the second 4096-byte page. It masks that
  // value to 13 bits and adds it to the page start, giving the byte offset of the free map's row.
  // For example, 0x0F20 gives 4096 + 3872.
  const std::size_t mapRow = 4096 + ((at(4096 + 14) | at(4096 + 15) << 8) & 0x1FFF);
  // Reads a 24-bit little-endian number, used both as a page number and as the map's first page.
  const auto le24 = [&](std::size_t offset) {
    return std::size_t{at(offset)} | std::size_t{at(offset + 1)} << 8 |
           std::size_t{at(offset + 2)} << 16;
  };
  std::size_t bitmap = 0, first = 0;  // where the map's bits start, and their first page
  // The row's first byte selects the layout. A 0 means the bits follow in the row itself; a 1
  // means the row names a page that holds them.
  if (at(mapRow) == 0) {              // inline: its first page, then its bits
    bitmap = mapRow + 5;
    first = le24(mapRow + 1);
  } else {  // by reference: the page of its bits (after a 4-byte head)
    ASSERT_EQ(at(mapRow), 1);
    // In this layout, first stays 0, so bit positions count from page 0.
    bitmap = 4096 * le24(mapRow + 1) + 4;
  }
  // Clears the bit of each added page. Bit (p - first) lives in byte (p - first) / 8, at position
  // (p - first) % 8. For example, with first 0 and p 83, that is byte 10, bit 3.
  for (std::size_t p = pages; p < pages + 3; ++p)
    bytes[bitmap + (p - first) / 8] &= static_cast<char>(~(1 << ((p - first) % 8)));
  test::overwriteFile(g.path, bytes);
  auto before = checkDatabase(g.path);
  ASSERT_TRUE(before.ok());
  // Leaked pages are counted apart from findings, so the file still checks clean while reporting
  // exactly the three added pages.
  EXPECT_TRUE(before->clean());
  EXPECT_EQ(before->leakedPages, 3u);
  EXPECT_EQ(before->firstLeakedPage, pages);

  const fs::path out = dir.path() / "compactada.mdb";
  const CompactResult r = compactDatabase(g.path, out);
  ASSERT_TRUE(r.ok()) << compactFailureText(r);
  auto after = checkDatabase(out);
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after->clean());
  EXPECT_EQ(after->leakedPages, 0u) << "página " << after->firstLeakedPage;
  // The copy must not carry the added pages, so it ends up smaller than the padded source.
  EXPECT_LT(fs::file_size(out), fs::file_size(g.path));
}

// Progress moves with the work through both halves (the copy, then its
// verification), long values and indexes included, rather than jumping.
TEST(CompactTest, ProgressMovesThroughBothHalves) {
  test::TempDir dir;
  jetgen::Options options;
  // Asks for a source of about 4 MiB (4194304 bytes), large enough to produce many progress
  // reports.
  options.targetBytes = 4u << 20;
  const Generated source = generate(dir.path() / "origen.mdb", options);
  test::ProgressRecorder progress;
  CompactOptions compact;
  compact.progress = progress.callback();
  const CompactResult r = compactDatabase(source.path, dir.path() / "copia.mdb", compact);
  ASSERT_TRUE(r.ok()) << compactFailureText(r);
  // Requires at least ten reports in each half of the total. A bar that sits still through one
  // half and then jumps fails this.
  EXPECT_GE(progress.within(0, progress.total / 2), 10u);
  EXPECT_GE(progress.within(progress.total / 2, progress.total), 10u);
  progress.expectEndsInSteps(20);
}

TEST(CompactTest, EncryptedJet4StaysEncryptedWithItsKey) {
  test::TempDir dir;
  jetgen::Options options;
  options.groups = 40;
  // The database key is set by the generator. Compaction gets no options here, so it must work
  // with the key alone and must carry the same key into the copy.
  options.databaseKey = 0x1234abcd;
  options.deletedShare = 0.3;
  const Generated g = generate(dir.path() / "cifrada.mdb", options);
  const fs::path out = dir.path() / "compactada.mdb";
  const CompactResult r = compactDatabase(g.path, out);
  ASSERT_TRUE(r.ok()) << compactFailureText(r);
  auto db = Database::open(out);
  ASSERT_TRUE(db.ok());
  EXPECT_EQ((*db)->header().databaseKey, 0x1234abcdu);
  EXPECT_EQ(kovmdbDump(out), kovmdbDump(g.path));
  auto report = checkDatabase(out);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->clean());
  EXPECT_EQ(report->leakedPages, 0u) << "página " << report->firstLeakedPage;
  if (!test::available(test::missingReaders())) return;
  const QJsonObject a = test::readWithMdbReader(g.path);
  const QJsonObject b = test::readWithMdbReader(out);
  // mdb-reader must open the copy without an error, and must see the same user tables as in the
  // source.
  EXPECT_FALSE(b.contains("error"));
  EXPECT_EQ(b["userTables"], a["userTables"]);
}

// Refusals: the kind says why, the source keeps its bytes and no destination
// (nor a temporary file beside it) is left; an existing one keeps its bytes.
TEST(CompactTest, RefusalsLeaveNothingBehind) {
  const fs::path fixtures = test::sharedDir() / "fixtures/jet";
  KOV_REQUIRE(test::missingJetFixtures());
  const fs::path withPassword = fixtures / "reader-V2000-with-password.mdb";
  const fs::path plain = fixtures / "jackcess-indexTestV2000.mdb";
  const std::string good = passwordOf(withPassword);
  // The wrong-password cases build on this value, so it must be non-empty.
  ASSERT_FALSE(good.empty());
  struct Case {
    const char* name;
    fs::path source;
    std::size_t truncateTo;  // 0: whole file
    std::string password;
    bool destinationExists;
    MaintenanceFailure expected;
  } cases[] = {
      {"contraseña errónea", withPassword, 0, good + "x", false, MaintenanceFailure::kWrongPassword},
      {"sin contraseña", withPassword, 0, "", false, MaintenanceFailure::kWrongPassword},
      {"destino existente", plain, 0, "", true, MaintenanceFailure::kDestinationExists},
      {"truncada", plain, 147456, "", false, MaintenanceFailure::kDamaged},
      {"truncada Jet 3", fixtures / "jackcess-delTestV1997.mdb", 16384, "", false,
       MaintenanceFailure::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path source = dir.path() / "origen.mdb";
    std::string bytes = test::readFile(c.source);
    // A truncateTo of 0 keeps the file whole. Any other value cuts the copy to that many bytes
    // before writing it as the source.
    if (c.truncateTo) bytes.resize(c.truncateTo);
    test::overwriteFile(source, bytes);
    const fs::path destination = dir.path() / "destino.mdb";
    // In the existing-destination case, this short text must survive the refusal unchanged.
    if (c.destinationExists) test::overwriteFile(destination, "no tocar");
    CompactOptions options;
    options.password = c.password;
    const CompactResult r = compactDatabase(source, destination, options);
    EXPECT_EQ(r.failure, c.expected) << compactFailureText(r);
    // Compares against the bytes actually written, so a truncated source must stay truncated as
    // well.
    EXPECT_EQ(test::readFile(source), bytes);
    if (c.destinationExists) {
      EXPECT_EQ(test::readFile(destination), "no tocar");
    } else {
      EXPECT_FALSE(fs::exists(destination));
    }
    // Counts the directory entries. The result must be the source alone, or the source plus the
    // existing destination, so a temporary file left beside them would fail the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              c.destinationExists ? 2 : 1);
  }
  // Checks the text for a wrong-password result directly, on a result built by hand.
  CompactResult wrong;
  wrong.failure = MaintenanceFailure::kWrongPassword;
  EXPECT_EQ(compactFailureText(wrong), "No es una contraseña válida.");
}

// Another program's record lock on the database or on its .ldb refuses the
// compaction before anything is written; an .ldb nobody locks is a leftover.
TEST(CompactTest, DatabaseInUseIsRefused) {
  const fs::path fixture = test::sharedDir() / "fixtures/jet/jackcess-indexTestV2000.mdb";
  KOV_REQUIRE(test::missingJetFixtures());
  struct Case {
    const char* name;
    const char* lockedFile;  // beside the database; null: none locked
    off_t start;
    bool refused;
  } cases[] = {
      {"bloqueo de Jet en la base", "base.mdb", 0x10000000, true},
      {"usuario en el .ldb", "BASE.LDB", 0x10000001, true},
      {".ldb abandonado", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path source = dir.path() / "base.mdb";
    fs::copy_file(fixture, source);
    // Every case gets an unlocked 64-byte .ldb. In the last case, no lock is placed on it, so it
    // is only a leftover and must not block compaction.
    test::overwriteFile(dir.path() / "BASE.LDB", std::string(64, '\0'));
    const std::string before = test::readFile(source);
    const fs::path destination = dir.path() / "destino.mdb";
    std::optional<test::Holder> holder;
    // The holder takes a one-byte write lock at the case's offset on the named file. Keeping it in
    // the optional means the lock is held for the whole compaction call.
    if (c.lockedFile) holder.emplace(dir.path() / c.lockedFile, F_WRLCK, c.start, 1);
    const CompactResult r = compactDatabase(source, destination);
    EXPECT_EQ(test::readFile(source), before);
    if (!c.refused) {
      EXPECT_TRUE(r.ok()) << compactFailureText(r);
      EXPECT_TRUE(fs::exists(destination));
      continue;
    }
    EXPECT_EQ(r.failure, MaintenanceFailure::kInUse);
    ASSERT_NE(inUseOf(r.status), nullptr);
    // The refusal must name the process that holds the lock.
    EXPECT_EQ(inUseOf(r.status)->pid, holder->pid());
    EXPECT_NE(compactFailureText(r).find("otro programa"), std::string::npos);
    EXPECT_FALSE(fs::exists(destination));
    // Only base.mdb and BASE.LDB may remain, so neither a destination nor a temporary file was
    // created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  }
}

TEST(CompactTest, CommandLine) {
  const fs::path fixtures = test::sharedDir() / "fixtures/jet";
  KOV_REQUIRE(test::missingJetFixtures());
  test::TempDir dir;
  // A copy: the compaction refuses a file another process has open, and other
  // tests read the fixtures at the same time.
  const fs::path source = dir.path() / "origen.mdb";
  fs::copy_file(fixtures / "reader-V2000-with-password.mdb", source);
  const fs::path pw = dir.path() / "clave.txt";
  // A trailing newline in the password file is accepted.
  test::overwriteFile(pw, passwordOf(source) + "\n");
  const fs::path out = dir.path() / "copia.mdb";
  auto r = test::runCommand({KOVMDB_PATH, "compact", source.string(), out.string(),
                             "--password-file", pw.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(r.output.empty()) << r.output;  // quiet when not on a terminal
  EXPECT_TRUE(fs::exists(out));
  // Repeating the run into the same output must fail with exit 1, because the output already
  // exists.
  r = test::runCommand({KOVMDB_PATH, "compact", source.string(), out.string(),
                        "--password-file", pw.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("ya existe"), std::string::npos) << r.output;
  // The password is prefixed with the UTF-8 byte order mark. The reader refuses it and says why in
  // its message.
  test::overwriteFile(pw, "\xEF\xBB\xBF" + passwordOf(source));
  r = test::runCommand({KOVMDB_PATH, "compact", source.string(), (dir.path() / "b.mdb").string(),
                        "--password-file", pw.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("marca de orden"), std::string::npos) << r.output;
  test::overwriteFile(pw, "otra");
  r = test::runCommand({KOVMDB_PATH, "compact", source.string(), (dir.path() / "b.mdb").string(),
                        "--password-file", pw.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("No es una contraseña válida."), std::string::npos) << r.output;
  // Neither the byte-order-mark run nor the wrong-password run may create b.mdb.
  EXPECT_FALSE(fs::exists(dir.path() / "b.mdb"));
}

// The progress bar: percentage and speed on a terminal (a pseudo-terminal
// made by `script`), nothing through a pipe.
TEST(CompactTest, ProgressBarOnlyOnATerminal) {
  // `script` supplies the pseudo-terminal, so without it the test is skipped.
  if (test::runCommand({"sh", "-c", "command -v script"}).exitCode != 0)
    GTEST_SKIP() << "script no está instalado";
  test::TempDir dir;
  jetgen::Options options;
  options.groups = 200;
  const Generated g = generate(dir.path() / "origen.mdb", options);
  const fs::path onTerminal = dir.path() / "terminal.mdb";
  // script -q -e -c runs the command inside a pseudo-terminal, discards the typescript to
  // /dev/null and returns the command's exit code. The paths are single-quoted because the command
  // passes through a shell.
  auto r = test::runCommand({"script", "-q", "-e", "-c",
                             std::string(KOVMDB_PATH) + " compact '" + g.path.string() + "' '" +
                                 onTerminal.string() + "'",
                             "/dev/null"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("100 %"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("MB/s"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(onTerminal));

  const fs::path onPipe = dir.path() / "tuberia.mdb";
  r = test::runCommand({KOVMDB_PATH, "compact", g.path.string(), onPipe.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Through a pipe, the same compaction must print nothing at all.
  EXPECT_EQ(r.output, "");
  EXPECT_TRUE(fs::exists(onPipe));
}

// The password file goes through the shared reader: its refusals, with the
// true reason, and nothing written.
TEST(CompactTest, PasswordFileRefusals) {
  const fs::path fixtures = test::sharedDir() / "fixtures/jet";
  KOV_REQUIRE(test::missingJetFixtures());
  // Every case is refused before the database is used, so the shared fixture is read in place
  // rather than copied.
  const fs::path source = fixtures / "reader-V2000-with-password.mdb";
  const std::string good = passwordOf(source);
  const struct {
    const char* name;
    std::string content;
    const char* reason;  // part of the message
  } cases[] = {
      {"vacío", "", "vacío"},
      {"segunda línea", good + "\notra\n", "más de una línea"},
      {"no es UTF-8", "clave\xE9", "UTF-8"},
      {"carácter nulo", std::string("cla\0ve", 7), "control"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path pw = dir.path() / "clave.txt";
    test::overwriteFile(pw, c.content);
    const fs::path out = dir.path() / "copia.mdb";
    const auto r = test::runCommand(
        {KOVMDB_PATH, "compact", source.string(), out.string(), "--password-file", pw.string()});
    // Each case must exit with 1, must name its reason in the output, and must leave no copy
    // behind.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace kov::jet
