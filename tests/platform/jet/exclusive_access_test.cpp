// The open-database guard against real child processes that hold record
// locks or descriptors, as a Windows program under Wine (through wineserver)
// or a Jet program holding its .ldb would.
#include "platform/jet/lock/exclusive_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "lock_holder.h"
#include "platform/jet/fault_text.h"
#include "test_env.h"
#include "unprivileged.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using test::Holder;
using test::kNoLock;

// Writes `bytes` as the whole content of `path`, truncating any earlier file. The stream is a
// temporary, so it is flushed and closed before the call returns.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether a child process can take a write lock at `offset` of `path` now.
bool childCanLock(const fs::path& path, off_t offset) {
  // Record locks belong to a process, so the probe runs in a forked child: the parent's own locks
  // would never conflict with one it takes itself. The child tries a non-blocking one-byte write
  // lock and reports by its exit code: 0 when the lock was granted, 1 when the open or the lock
  // failed.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only a normal exit with code 0 counts as lockable; a child killed by a signal reads as not
  // lockable.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ExclusiveAccessTest : public ::testing::Test {
 protected:
  // Each test gets a fresh database path in its own temporary folder, filled with 8192 bytes of
  // 'x'.
  void SetUp() override {
    db_ = dir_.path() / "Gen25.mdb";
    writeBytes(db_, std::string(8192, 'x'));
  }
  test::TempDir dir_;
  fs::path db_;
};

// Each case starts a Holder child that holds the given lock, or only an open descriptor. The guard
// must refuse with kInUse, naming that child's pid, the file it holds and the kind of evidence. A
// length of 0 covers the whole file. The .ldb is named in upper case while the database is mixed
// case, so the lock file must be found whatever its case.
TEST_F(ExclusiveAccessTest, OtherProgramsEvidenceRefuses) {
  const fs::path ldbUpper = dir_.path() / "GEN25.LDB";
  writeBytes(ldbUpper, std::string(64, '\0'));
  struct Case {
    const char* name;
    fs::path file;
    short lockType;
    off_t start, length;
    InUseEvidence evidence;
  } cases[] = {
      // Where Jet and Wine put them: far beyond the end of the file.
      {"write lock past the end", db_, F_WRLCK, 0x10000000, 1, InUseEvidence::kLockOnDatabase},
      {"read lock on the first byte", db_, F_RDLCK, 0, 1, InUseEvidence::kLockOnDatabase},
      {"lock on the whole file", db_, F_WRLCK, 0, 0, InUseEvidence::kLockOnDatabase},
      {"user lock in the .ldb, other case", ldbUpper, F_WRLCK, 0x10000001, 1,
       InUseEvidence::kLockOnLockFile},
      {"open descriptor, no lock", db_, kNoLock, 0, 0, InUseEvidence::kOpenByProcess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holder holder(c.file, c.lockType, c.start, c.length);
    auto guard = ExclusiveAccess::acquire(db_);
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.status().code(), ErrorCode::kInUse);
    const InUseDetail* detail = inUseOf(guard.status());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->evidence, c.evidence);
    EXPECT_EQ(detail->pid, holder.pid());
    EXPECT_EQ(detail->file, c.file);
    EXPECT_NE(describeStatus(guard.status()).find("otro programa"), std::string::npos);
  }
}

// A lock file nobody holds, here in lower case, and a read-only descriptor opened by this same
// process must not count as use by another program.
TEST_F(ExclusiveAccessTest, LeftoverLockFileAndOurOwnDescriptorsDoNotBlock) {
  writeBytes(dir_.path() / "gen25.ldb", std::string(64, 'n'));
  const int ours = ::open(db_.c_str(), O_RDONLY);
  ASSERT_GE(ours, 0);
  auto guard = ExclusiveAccess::acquire(db_);
  EXPECT_TRUE(guard.ok()) << describeStatus(guard.status());
  ::close(ours);
}

TEST_F(ExclusiveAccessTest, HeldGuardKeepsOthersFromLocking) {
  {
    auto guard = ExclusiveAccess::acquire(db_);
    ASSERT_TRUE(guard.ok()) << describeStatus(guard.status());
    // While the guard is held, a child can lock neither the high offset nor the first byte.
    EXPECT_FALSE(childCanLock(db_, 0x10000000));
    EXPECT_FALSE(childCanLock(db_, 0));
    // Another descriptor of ours, opened and closed, leaves the lock in place.
    ::close(::open(db_.c_str(), O_RDONLY));
    // With classic POSIX record locks, closing any descriptor of a file drops every lock the
    // process holds on it. This probe shows the guard's lock outlasts such a close.
    EXPECT_FALSE(childCanLock(db_, 0x10000000));
    // A second guard in this process is refused too.
    auto second = ExclusiveAccess::acquire(db_);
    EXPECT_EQ(second.status().code(), ErrorCode::kInUse);
  }
  // Leaving the scope destroys the guard, after which a child can take the lock again.
  EXPECT_TRUE(childCanLock(db_, 0x10000000));
}

TEST_F(ExclusiveAccessTest, ReadOnlyDatabaseIsGuardedWithAReadLock) {
  // Root can open the file for writing despite its mode, which would not exercise the read-only
  // path.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  fs::permissions(db_, fs::perms::owner_read);
  auto guard = ExclusiveAccess::acquire(db_);
  ASSERT_TRUE(guard.ok()) << describeStatus(guard.status());
  // Even the read lock taken on a file the guard can only read keeps a child's write lock out.
  EXPECT_FALSE(childCanLock(db_, 0x10000000));
}

// Neither a missing path, a folder nor a FIFO is accepted; each gives the runtimeError number
// listed for it.
TEST_F(ExclusiveAccessTest, WhatIsNotARegularDatabaseIsAnError) {
  const fs::path fifo = dir_.path() / "pipe.mdb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::path path;
    int runtimeError;
  } cases[] = {
      {"missing", dir_.path() / "none.mdb", 53},
      {"folder", dir_.path(), 75},
      {"fifo", fifo, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto guard = ExclusiveAccess::acquire(c.path);
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.status().runtimeError(), c.runtimeError);
  }
}

// The guard's answer for `db` as an InUseEvidence number, -1 when it was
// granted, -2 for another failure.
int evidenceOf(const fs::path& db) {
  auto guard = ExclusiveAccess::acquire(db);
  if (guard.ok()) return -1;
  const InUseDetail* detail = inUseOf(guard.status());
  if (!detail) return -2;
  const std::string text = describeStatus(guard.status());
  // A refusal whose description is empty or contains "-1" returns -3, a value kept apart from -1
  // and -2.
  if (text.find("-1") != std::string::npos || text.empty()) return -3;
  return static_cast<int>(detail->evidence);
}

TEST_F(ExclusiveAccessTest, ALockFileHeldInAnyWayIsUse) {
  const fs::path ldb = dir_.path() / "gen25.LDB";
  writeBytes(ldb, std::string(64, '\0'));
  // Seen as root (every descriptor readable) and as the files' owner, who
  // cannot read the holders' descriptors and relies on the kernel's lease.
  ASSERT_EQ(::chown(dir_.path().c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
  // Giving the folder, database and lock file to the unprivileged id makes that user the files'
  // owner when the guard runs as it.
  ASSERT_EQ(::chown(db_.c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
  ASSERT_EQ(::chown(ldb.c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
  struct Case {
    const char* name;
    short hold;
  } cases[] = {{"open", kNoLock},
               {"shared flock", test::kFlockShared},
               {"exclusive flock", test::kFlockExclusive}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case keeps the .ldb open in another process, with no lock, a shared flock or an
    // exclusive flock. All three must read as kLockFileOpen.
    Holder holder(ldb, c.hold, 0, 0);
    EXPECT_EQ(evidenceOf(db_), static_cast<int>(InUseEvidence::kLockFileOpen));
    // Only root can switch to the unprivileged user, so that second view is checked only then.
    if (::geteuid() == 0) {
      EXPECT_EQ(test::runAsUnprivilegedUser([&] { return evidenceOf(db_); }),
                static_cast<int>(InUseEvidence::kLockFileOpen));
    }
  }
  // Nobody holds it: a leftover, for either.
  EXPECT_EQ(evidenceOf(db_), -1);
  if (::geteuid() == 0) {
    EXPECT_EQ(test::runAsUnprivilegedUser([&] { return evidenceOf(db_); }), -1);
  }
}

TEST_F(ExclusiveAccessTest, AnOpenUnseenInProcFailsTheLease) {
  // Root's holder keeps the database open without any lock. The unprivileged user owns the file
  // but cannot read the holder's descriptors, so the only sign left is that the lease is refused.
  if (::geteuid() != 0) GTEST_SKIP() << "needs a holder whose descriptors this user cannot read";
  ASSERT_EQ(::chown(dir_.path().c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
  ASSERT_EQ(::chown(db_.c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
  Holder holder(db_, kNoLock, 0, 0);  // root's process: nobody cannot read its descriptors
  EXPECT_EQ(test::runAsUnprivilegedUser([&] { return evidenceOf(db_); }),
            static_cast<int>(InUseEvidence::kLeaseRefused));
}

TEST_F(ExclusiveAccessTest, AFileNobodyCanVouchForIsRefusedWithTheReason) {
  // The file stays root's with mode 0644, so the unprivileged user can read it but is not its
  // owner, and the guard must say it cannot tell, and why.
  if (::geteuid() != 0) GTEST_SKIP() << "needs another user's file";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(db_.c_str(), 0644), 0);  // root's: no lease for nobody
  // The child's answer names the first check that failed. It returns 1 for no kCannotTell refusal,
  // 2 for a blind spot other than kOtherOwner, 3 for a message without its expected opening, and 0
  // when all hold.
  const auto answer = test::runAsUnprivilegedUser([&]() -> int {
    auto guard = ExclusiveAccess::acquire(db_);
    const InUseDetail* detail = guard.ok() ? nullptr : inUseOf(guard.status());
    if (!detail || detail->evidence != InUseEvidence::kCannotTell) return 1;
    if (detail->blindSpot != BlindSpot::kOtherOwner) return 2;
    return describeStatus(guard.status()).starts_with("No se puede saber si otro programa") ? 0 : 3;
  });
  EXPECT_EQ(answer, 0);
}

TEST_F(ExclusiveAccessTest, AProgramThatOpensTheDatabaseMeanwhileIsNoticedAndNotKeptWaiting) {
  auto guard = ExclusiveAccess::acquire(db_);
  ASSERT_TRUE(guard.ok()) << describeStatus(guard.status());
  EXPECT_TRUE(guard->stillExclusive().ok());
  // The clock starts before the fork, so the measured wait covers the child's whole open, which
  // the guard must not hold up.
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(db_.c_str(), O_RDONLY);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The kernel would hold the opener up to its lease-break time (45 s).
  EXPECT_LT(waited, std::chrono::seconds(10));
  // After that open the guard must no longer claim exclusive use, and reports kOpenedMeanwhile
  // with its own message.
  const Status alone = guard->stillExclusive();
  ASSERT_FALSE(alone.ok());
  const InUseDetail* detail = inUseOf(alone);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->evidence, InUseEvidence::kOpenedMeanwhile);
  EXPECT_NE(describeStatus(alone).find("Otro programa ha abierto"), std::string::npos);
}

}  // namespace
}  // namespace kov::jet
