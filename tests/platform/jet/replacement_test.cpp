// What a repair owes the database it replaces, and what every maintenance
// run owes the folder it writes in: a write made during the run is never
// lost, the database keeps its owner, group and mode (or is left alone), a
// killed run leaves nothing behind, and a long name is not taken for an
// existing file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <set>
#include <string>

#include "faulty_file_system.h"
#include "generator.h"
#include "platform/jet/check/check.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/repair/repair.h"
#include "platform/jet/write/memory_file.h"
#include "test_env.h"
#include "unprivileged.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A generated Jet 4 database of about `bytes`.
std::string generated(std::uint64_t bytes) {
  MemoryFile file;
  jetgen::Options options;
  options.targetBytes = bytes;
  auto report = jetgen::generate(file, options);
  EXPECT_TRUE(report.ok()) << report.status().message();
  return std::string(file.bytes().begin(), file.bytes().end());
}

// The same with a trailing partial page: repair mends it by writing the
// whole file again.
std::string needsRewriting(std::uint64_t bytes) { return generated(bytes) + std::string(100, '\x5a'); }

// Flips one byte of `path` through a descriptor of its own, without locks,
// as a program that ignores Jet's locking would.
void writeBehindTheRun(const fs::path& path, std::uint64_t offset) {
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  std::uint8_t b = 0;
  ASSERT_EQ(::pread(fd, &b, 1, static_cast<off_t>(offset)), 1);
  b ^= 0xFF;
  ASSERT_EQ(::pwrite(fd, &b, 1, static_cast<off_t>(offset)), 1);
  ::close(fd);
}

// Written while the database is surveyed, copied or verified (by
// progress), or once the copy is flushed, just before it is named (-1).
TEST(ReplacementTest, AWriteMadeDuringARepairIsNeverLost) {
  const std::string original = needsRewriting(6u << 20);
  for (double at : {0.1, 0.4, 0.6, 0.8, -1.0}) {
    SCOPED_TRACE("escrito al " + std::to_string(at));
    test::TempDir dir;
    const fs::path db = dir.path() / "datos.mdb";
    test::overwriteFile(db, original);
    const std::uint64_t offset = 100 * 4096 + 17;
    bool written = false;
    auto write = [&] {
      if (written) return;
      written = true;
      writeBehindTheRun(db, offset);
    };
    RepairOptions options;
    test::FaultyFileSystem files;
    if (at < 0) {
      files.beforeSync(write);
      options.files = &files;
    } else {
      options.progress = [&](std::uint64_t done, std::uint64_t total) {
        if (done >= at * static_cast<double>(total)) write();
      };
    }
    const RepairResult r = repairDatabase(db, options);
    ASSERT_TRUE(written);
    EXPECT_EQ(r.failure, MaintenanceFailure::kSourceChanged) << repairFailureText(r);
    std::string expected = original;
    expected[offset] = static_cast<char>(expected[offset] ^ 0xFF);
    EXPECT_TRUE(test::readFile(db) == expected);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"datos.mdb"});
    EXPECT_NE(repairFailureText(r).find("ha cambiado"), std::string::npos);
  }
}

TEST(ReplacementTest, ARepairedDatabaseKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "dar un archivo a otro usuario requiere ser root";
  test::TempDir dir;
  const fs::path db = dir.path() / "datos.mdb";
  test::overwriteFile(db, needsRewriting(1u << 20));
  ASSERT_EQ(::chown(db.c_str(), 1234, 2345), 0);
  ASSERT_EQ(::chmod(db.c_str(), 0640), 0);
  const RepairResult r = repairDatabase(db);
  ASSERT_TRUE(r.rewritten()) << repairFailureText(r);
  struct stat st {};
  ASSERT_EQ(::stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  auto report = checkDatabase(db);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->clean());
}

// A database the copy could not replace whole is left as it is, for root
// as for anyone.
TEST(ReplacementTest, WhatCannotBeReplacedWholeIsLeftAsItIs) {
  const std::string damaged = needsRewriting(1u << 20);
  struct Case {
    const char* name;
    std::function<void(const fs::path& db)> prepare;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {"solo lectura", [](const fs::path& db) { ASSERT_EQ(::chmod(db.c_str(), 0444), 0); },
       {"datos.mdb"}},
      {"solo lectura para todos menos el grupo",
       [](const fs::path& db) { ASSERT_EQ(::chmod(db.c_str(), 0404), 0); }, {"datos.mdb"}},
      {"otro nombre",
       [](const fs::path& db) {
         ASSERT_EQ(::link(db.c_str(), (db.parent_path() / "copia.mdb").c_str()), 0);
       },
       {"datos.mdb", "copia.mdb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path db = dir.path() / "datos.mdb";
    test::overwriteFile(db, damaged);
    c.prepare(db);
    const RepairResult r = repairDatabase(db);
    EXPECT_EQ(r.failure, MaintenanceFailure::kNotReplaceable) << repairFailureText(r);
    EXPECT_TRUE(test::readFile(db) == damaged);
    EXPECT_EQ(entries(dir.path()), c.names);
  }
}

// A user who may write the database but cannot give a new file its owner
// is refused rather than made its owner.
TEST(ReplacementTest, AnOwnerThatCannotBeKeptIsNotChanged) {
  if (::geteuid() != 0) GTEST_SKIP() << "la prueba da el archivo a root y repara como nobody";
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const fs::path db = dir.path() / "datos.mdb";
  const std::string damaged = needsRewriting(1u << 20);
  test::overwriteFile(db, damaged);
  ASSERT_EQ(::chown(db.c_str(), 0, test::kUnprivilegedId), 0);
  ASSERT_EQ(::chmod(db.c_str(), 0660), 0);
  const auto failure = test::runAsUnprivilegedUser(
      [&] { return static_cast<int>(repairDatabase(db).failure); });
  ASSERT_TRUE(failure);
  // The guard refuses first where it cannot vouch for another user's file
  // (no lease, others' descriptors unread); else the owner rule does.
  EXPECT_TRUE(*failure == static_cast<int>(MaintenanceFailure::kInUse) ||
              *failure == static_cast<int>(MaintenanceFailure::kNotReplaceable))
      << *failure;
  struct stat st {};
  ASSERT_EQ(::stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_TRUE(test::readFile(db) == damaged);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"datos.mdb"});
}

// Runs `run` in a child that kills itself (SIGKILL) when progress reaches
// `at` of the total; true when it died so.
bool killedAt(double at, const std::function<void(std::function<void(std::uint64_t, std::uint64_t)>)>& run) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    run([at](std::uint64_t done, std::uint64_t total) {
      if (done >= at * static_cast<double>(total)) ::raise(SIGKILL);
    });
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(ReplacementTest, AKilledRunLeavesNothingBehind) {
  const std::string healthy = generated(4u << 20);
  const std::string damaged = healthy + std::string(100, '\x5a');
  for (double at : {0.2, 0.5, 0.9}) {
    SCOPED_TRACE("muerto al " + std::to_string(at));
    test::TempDir dir;
    const fs::path db = dir.path() / "datos.mdb";
    test::overwriteFile(db, damaged);
    EXPECT_TRUE(killedAt(at, [&](auto progress) {
      RepairOptions options;
      options.progress = progress;
      (void)repairDatabase(db, options);
    }));
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"datos.mdb"});
    EXPECT_TRUE(test::readFile(db) == damaged);
    test::overwriteFile(db, healthy);
    EXPECT_TRUE(killedAt(at, [&](auto progress) {
      CompactOptions options;
      options.progress = progress;
      (void)compactDatabase(db, dir.path() / "copia.mdb", options);
    }));
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"datos.mdb"});
    EXPECT_TRUE(test::readFile(db) == healthy);
  }
}

// Hidden temporary files that nobody holds are what a killed run of an
// earlier version left: the next run in that folder removes them, and only
// them.
TEST(ReplacementTest, TheNextRunRemovesAbandonedTemporaryFiles) {
  test::TempDir dir;
  const fs::path db = dir.path() / "datos.mdb";
  test::overwriteFile(db, generated(1u << 20));
  test::writeFile(dir.path() / ".kovmdb-0123456789abcdef.tmp", "abandonado");
  test::writeFile(dir.path() / ".kovmdb-fedcba9876543210.tmp", "en uso");
  test::writeFile(dir.path() / ".kovmdb-otro.tmp", "no es nuestro");
  const int held = ::open((dir.path() / ".kovmdb-fedcba9876543210.tmp").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const CompactResult r = compactDatabase(db, dir.path() / "copia.mdb");
  ::close(held);
  ASSERT_TRUE(r.ok()) << compactFailureText(r);
  EXPECT_EQ(entries(dir.path()),
            (std::set<std::string>{"datos.mdb", "copia.mdb", ".kovmdb-fedcba9876543210.tmp",
                                   ".kovmdb-otro.tmp"}));
}

// A destination whose name the file system cannot hold is not "already
// there".
TEST(ReplacementTest, ADestinationNameTooLongIsSaidSo) {
  test::TempDir dir;
  const fs::path db = dir.path() / "datos.mdb";
  test::overwriteFile(db, needsRewriting(1u << 20));
  fs::path deep = dir.path();
  while (deep.string().size() < PATH_MAX) deep /= std::string(200, 'c');
  const fs::path destinations[] = {dir.path() / (std::string(300, 'n') + ".mdb"),
                                   deep / "copia.mdb"};
  for (const fs::path& to : destinations) {
    const CompactResult r = compactDatabase(db, to);
    EXPECT_EQ(r.failure, MaintenanceFailure::kIo) << compactFailureText(r);
    EXPECT_EQ(r.status.systemError(), ENAMETOOLONG);
    EXPECT_EQ(compactFailureText(r).find("ya existe"), std::string::npos) << compactFailureText(r);
  }
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"datos.mdb"});
}

// A source cut short during a compaction is a source that changed, not a
// damaged one described with the size it had.
TEST(ReplacementTest, ASourceShrunkDuringACompactionIsSaidToHaveChanged) {
  const std::string original = needsRewriting(6u << 20);
  test::TempDir dir;
  const fs::path db = dir.path() / "datos.mdb";
  test::overwriteFile(db, original.substr(0, original.size() - 100));
  bool cut = false;
  CompactOptions options;
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    if (cut || done < total / 4) return;
    cut = true;
    ASSERT_EQ(::truncate(db.c_str(), 40 * 4096), 0);
  };
  const CompactResult r = compactDatabase(db, dir.path() / "copia.mdb", options);
  ASSERT_TRUE(cut);
  EXPECT_EQ(r.failure, MaintenanceFailure::kSourceChanged) << compactFailureText(r);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"datos.mdb"});
}

}  // namespace
}  // namespace kov::jet
