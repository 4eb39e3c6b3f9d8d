// kovmdb's commands that rewrite a database, over a database that a Windows
// program holds through a real Samba share (smbd on loopback, an SMB2
// client): each one refuses while the client holds it, whoever runs kovmdb
// (the share's own user or root), says so in Spanish without a made-up
// process number, and leaves the database as it was; once the client has
// logged off and smbd has let go, the same command succeeds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "requirements.h"
#include "run_command.h"
#include "samba_server.h"
#include "test_env.h"
#include "unprivileged.h"

namespace {

namespace fs = std::filesystem;
using kov::test::SambaServer;
using kov::test::SmbClient;
using kov::test::SmbOpen;

// Where Jet locks: far beyond the end of the file.
constexpr std::pair<std::uint64_t, std::uint64_t> kJetLock{0x10000000, 1};

struct Hold {
  const char* name;
  std::vector<SmbOpen> opens;
};

const Hold kHolds[] = {
    {"OpenOnly", {{.name = "a.mdb"}}},
    {"DenyWrite", {{.name = "a.mdb", .denyWrite = true}}},
    // as Jet does: its lock file made (or opened) and locked first, then the database opened
    {"LockFileLocked", {{.name = "a.ldb", .create = true, .lock = kJetLock}, {.name = "a.mdb"}}},
    {"DatabaseLocked", {{.name = "a.mdb", .lock = kJetLock}}},
    {"BatchOplock", {{.name = "a.mdb", .batchOplock = true}}},
};

enum class User { kShareUser, kRoot };

struct Command {
  const char* name;
  std::vector<std::string> args;  // after the program; "DB" and "DEST" stand for the files
  const char* destination;        // the file it writes beside the database, if any
};

const Command kCommands[] = {
    {"Repair", {"repair", "DB"}, nullptr},
    {"Compact", {"compact", "DB", "DEST"}, "b.mdb"},
    {"Maintain", {"maintain", "DB"}, nullptr},
};

struct Case {
  const Hold* hold;
  User user;
  const Command* command;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.hold->name << (c.user == User::kRoot ? ", root, " : ", share user, ") << c.command->name;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return std::string(c.hold->name) + (c.user == User::kRoot ? "_Root_" : "_ShareUser_") +
         c.command->name;
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Hold& hold : kHolds)
    for (const User user : {User::kShareUser, User::kRoot})
      for (const Command& command : kCommands) cases.push_back({&hold, user, &command});
  return cases;
}

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ino_t inodeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One smbd for the whole program, and kovmdb copied where nobody may run it
// (the build folder may lie where nobody can enter: a clone under /root).
class SambaEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    missing = kov::test::missingSamba();
    if (missing.empty()) missing = kov::test::missingJetFixtures();
    if (!missing.empty()) return;
    server = std::make_unique<SambaServer>();
    bin = std::make_unique<kov::test::TempDir>();
    fs::permissions(bin->path(), fs::perms(0755));
    fs::copy_file(KOVMDB_PATH, bin->path() / "kovmdb");
  }
  void TearDown() override {
    server.reset();
    bin.reset();
  }

  static inline std::string missing;
  static inline std::unique_ptr<SambaServer> server;
  static inline std::unique_ptr<kov::test::TempDir> bin;
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SambaEnvironment);

// Each test starts with a fresh copy of a small real database, the share
// user's, alone in the share.
class SambaShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KOV_REQUIRE(SambaEnvironment::missing);
    server_ = SambaEnvironment::server.get();
    ASSERT_EQ(server_->failure(), "");
    for (const auto& entry : fs::directory_iterator(server_->shareDir())) fs::remove_all(entry);
    db_ = server_->shareDir() / "a.mdb";
    fs::copy_file(kov::test::sharedDir() / "fixtures/jet/jackcess-delTestV2000.mdb", db_);
    ASSERT_EQ(::chown(db_.c_str(), kov::test::kUnprivilegedId, kov::test::kUnprivilegedId), 0);
    fs::permissions(db_, fs::perms(0664));
  }

  SambaServer* server_ = nullptr;
  fs::path db_;
};

// The holds are the ones other programs meet: smbd turns a client's
// byte-range lock into a record lock of the system whose owner it does not
// tell, refuses a second client what a deny-write open forbids, and a batch
// oplock is held only when smbd granted it (not to a second opener).
TEST_F(SambaShareTest, ClientHoldsAreWhatOthersMeet) {
  {
    SmbClient client(*server_, {{.name = "a.mdb", .lock = kJetLock}});
    ASSERT_EQ(client.failure(), "");
    const int fd = ::open(db_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_GETLK, &fl), 0);
    ::close(fd);
    EXPECT_EQ(fl.l_type, F_WRLCK);
    EXPECT_EQ(fl.l_start, static_cast<off_t>(kJetLock.first));
    EXPECT_EQ(fl.l_len, static_cast<off_t>(kJetLock.second));
    EXPECT_EQ(fl.l_pid, -1);
  }
  {
    SmbClient first(*server_, {{.name = "a.mdb", .denyWrite = true}});
    ASSERT_EQ(first.failure(), "");
    SmbClient second(*server_, {{.name = "a.mdb"}});
    EXPECT_NE(second.failure().find("STATUS_SHARING_VIOLATION"), std::string::npos)
        << second.failure();
  }
  {
    SmbClient first(*server_, {{.name = "a.mdb"}});
    ASSERT_EQ(first.failure(), "");
    SmbClient second(*server_, {{.name = "a.mdb", .batchOplock = true}});
    EXPECT_NE(second.failure().find("asked for a batch oplock"), std::string::npos)
        << second.failure();
  }
}

class KovmdbSambaTest : public SambaShareTest, public ::testing::WithParamInterface<Case> {
 protected:
  // kovmdb with `command`, run by `user`.
  kov::test::CommandResult kovmdb(const Command& command, User user) const {
    std::vector<std::string> args;
    if (user == User::kShareUser)
      args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    args.push_back((SambaEnvironment::bin->path() / "kovmdb").string());
    for (const std::string& a : command.args) {
      if (a == "DB")
        args.push_back(db_.string());
      else if (a == "DEST")
        args.push_back((server_->shareDir() / command.destination).string());
      else
        args.push_back(a);
    }
    return kov::test::runCommand(args, {.separateErrors = true,
                                        .workingDirectory = server_->shareDir(),
                                        .timeout = std::chrono::seconds(30)});
  }
};

TEST_P(KovmdbSambaTest, RefusesWhileAClientHoldsTheDatabaseAndSucceedsOnceItLeaves) {
  const Case& c = GetParam();
  const std::string bytes = kov::test::readFile(db_);
  const ino_t inode = inodeOf(db_);
  {
    SmbClient client(*server_, c.hold->opens);
    ASSERT_EQ(client.failure(), "");
    ASSERT_FALSE(server_->holders(db_).empty()) << "smbd does not hold the database open";
    const std::vector<std::string> names = namesIn(server_->shareDir());

    const kov::test::CommandResult refused = kovmdb(*c.command, c.user);
    EXPECT_EQ(refused.exitCode, 1) << refused.failure << refused.output << refused.errors;
    // The folder's name is random and may hold "-1"; the message must not.
    std::string message = refused.errors;
    for (std::size_t at; (at = message.find(server_->root().string())) != std::string::npos;)
      message.replace(at, server_->root().string().size(), "<carpeta>");
    EXPECT_TRUE(message.starts_with("kovmdb: ")) << message;
    EXPECT_TRUE(message.find("otro programa") != std::string::npos ||
                message.find("smbd") != std::string::npos)
        << message;
    EXPECT_EQ(message.find("-1"), std::string::npos) << message;
    std::cout << "  " << ::testing::PrintToString(c) << ": " << message;  // what the guard said
    EXPECT_TRUE(kov::test::readFile(db_) == bytes) << "the database changed";
    EXPECT_EQ(inodeOf(db_), inode) << "the database was replaced";
    EXPECT_EQ(namesIn(server_->shareDir()), names) << "files were made or removed in the share";

    client.quit();
    ASSERT_EQ(client.failure(), "");
  }
  for (const SmbOpen& o : c.hold->opens)
    ASSERT_TRUE(server_->waitUntilReleased(server_->shareDir() / o.name))
        << "smbd still holds " << o.name << " after the client logged off";
  // What a wrongful first run wrote (it failed above) must not fail this one.
  if (c.command->destination) fs::remove(server_->shareDir() / c.command->destination);

  const kov::test::CommandResult done = kovmdb(*c.command, c.user);
  EXPECT_EQ(done.exitCode, 0) << done.failure << done.output << done.errors;
  if (c.command->destination) {
    EXPECT_TRUE(fs::exists(server_->shareDir() / c.command->destination));
  }
}

INSTANTIATE_TEST_SUITE_P(Holds, KovmdbSambaTest, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
