// The open-database guard against real child processes that hold record
// locks or descriptors, as a Windows program under Wine (through wineserver)
// or a Jet program holding its .ldb would.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/jet/fault_text.h"
#include "platform/jet/lock/exclusive_access.h"
#include "lock_holder.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using test::Holder;
using test::kNoLock;

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether a child process can take a write lock at `offset` of `path` now.
bool childCanLock(const fs::path& path, off_t offset) {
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
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ExclusiveAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.path() / "Gen25.mdb";
    writeBytes(db_, std::string(8192, 'x'));
  }
  test::TempDir dir_;
  fs::path db_;
};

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
    EXPECT_FALSE(childCanLock(db_, 0x10000000));
    EXPECT_FALSE(childCanLock(db_, 0));
    // Another descriptor of ours, opened and closed, leaves the lock in place.
    ::close(::open(db_.c_str(), O_RDONLY));
    EXPECT_FALSE(childCanLock(db_, 0x10000000));
    // A second guard in this process is refused too.
    auto second = ExclusiveAccess::acquire(db_);
    EXPECT_EQ(second.status().code(), ErrorCode::kInUse);
  }
  EXPECT_TRUE(childCanLock(db_, 0x10000000));
}

TEST_F(ExclusiveAccessTest, ReadOnlyDatabaseIsGuardedWithAReadLock) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  fs::permissions(db_, fs::perms::owner_read);
  auto guard = ExclusiveAccess::acquire(db_);
  ASSERT_TRUE(guard.ok()) << describeStatus(guard.status());
  EXPECT_FALSE(childCanLock(db_, 0x10000000));
}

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

}  // namespace
}  // namespace kov::jet
