// AtomicFile and createDatabase over a file layer that fails each write,
// flush, rename and folder flush in turn: the target is either complete or
// as it was, and no temporary file stays behind.
#include "platform/jet/write/atomic_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "faulty_file_system.h"
#include "platform/jet/write/create.h"
#include "test_env.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileSystem;
using Op = FaultyFileSystem::Op;

// A set makes whole-folder comparisons independent of order, and any leftover temporary file shows
// up as an extra name.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Reinterprets the string's characters as unsigned bytes for writeAt.
Bytes bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes `text` in two pieces through an AtomicFile and commits it.
Status writeAtomically(FileSystem& files, const fs::path& target, AtomicMode mode,
                       const std::string& text) {
  auto file = AtomicFile::open(files, target, mode);
  if (!file.ok()) return file.error();
  // The text goes in two writes so a fault can strike between them. For example, "contenido nuevo"
  // has 15 characters: 7 are written at offset 0 and 8 at offset 7.
  const std::string half = text.substr(0, text.size() / 2);
  KOV_RETURN_IF_ERROR((*file)->file().writeAt(0, bytesOf(half)));
  KOV_RETURN_IF_ERROR((*file)->file().writeAt(half.size(), bytesOf(text.substr(half.size()))));
  return (*file)->commit();
}

// Every operation the faulty layer counts; the fault loops fail each occurrence of each one.
constexpr Op kAllOps[] = {Op::kCreate, Op::kWrite,  Op::kSync,   Op::kClose,
                          Op::kRenameNew, Op::kRename, Op::kRemove, Op::kSyncDirectory};

TEST(AtomicFileTest, CreatePublishesWholeFileAndNeverReplaces) {
  test::TempDir dir;
  const fs::path target = dir.path() / "nuevo.mdb";
  ASSERT_TRUE(writeAtomically(FileSystem::posix(), target, AtomicMode::kCreate, "contenido").ok());
  EXPECT_EQ(test::readFile(target), "contenido");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"nuevo.mdb"});

  // In kCreate mode an existing target is refused with EEXIST; its content stays and no temporary
  // file is left.
  const Status again = writeAtomically(FileSystem::posix(), target, AtomicMode::kCreate, "otro");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.systemError(), EEXIST);
  EXPECT_EQ(test::readFile(target), "contenido");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"nuevo.mdb"});
}

TEST(AtomicFileTest, ReplaceRenamesOverTheTarget) {
  test::TempDir dir;
  const fs::path target = dir.path() / "datos.mdb";
  test::writeFile(target, "viejo");
  ASSERT_TRUE(writeAtomically(FileSystem::posix(), target, AtomicMode::kReplace, "nuevo").ok());
  EXPECT_EQ(test::readFile(target), "nuevo");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"datos.mdb"});
}

TEST(AtomicFileTest, DestroyedBeforeCommitLeavesNothing) {
  test::TempDir dir;
  {
    // The AtomicFile is destroyed at the end of this block without commit, which must remove what
    // it had written.
    auto file = AtomicFile::open(FileSystem::posix(), dir.path() / "a.mdb", AtomicMode::kCreate);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE((*file)->file().writeAt(0, bytesOf("medio")).ok());
  }
  EXPECT_TRUE(entries(dir.path()).empty());
}

// Every operation of both modes fails in turn: the target holds the old
// content (or is absent) unless the failure came after the rename, and the
// folder holds nothing else.
TEST(AtomicFileTest, EachOperationFailingInTurnLeavesTargetWholeOrAsItWas) {
  for (AtomicMode mode : {AtomicMode::kCreate, AtomicMode::kReplace}) {
    // With nothing armed, this pass only counts how often each operation runs, which gives the
    // range of n below.
    FaultyFileSystem counting;
    {
      test::TempDir dir;
      const fs::path target = dir.path() / "datos.mdb";
      if (mode == AtomicMode::kReplace) test::writeFile(target, "viejo");
      ASSERT_TRUE(writeAtomically(counting, target, mode, "contenido nuevo").ok());
    }
    for (Op op : kAllOps) {
      for (int n = 0; n < counting.count(op); ++n) {
        SCOPED_TRACE("modo " + std::to_string(static_cast<int>(mode)) + ", operación " +
                     std::to_string(static_cast<int>(op)) + " número " + std::to_string(n));
        test::TempDir dir;
        const fs::path target = dir.path() / "datos.mdb";
        if (mode == AtomicMode::kReplace) test::writeFile(target, "viejo");
        FaultyFileSystem files;
        // Arms the n-th call of op to fail with ENOSPC; fired() then shows the fault was actually
        // reached.
        files.failAt(op, n, ENOSPC);
        const Status s = writeAtomically(files, target, mode, "contenido nuevo");
        ASSERT_TRUE(files.fired());
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.systemError(), ENOSPC);
        // The file is closed once it has its name.
        const bool renamed = op == Op::kClose || op == Op::kSyncDirectory;
        if (mode == AtomicMode::kCreate) {
          // In create mode the folder must be empty even when the failure came after the rename.
          EXPECT_TRUE(entries(dir.path()).empty());
        } else {
          EXPECT_EQ(entries(dir.path()), std::set<std::string>{"datos.mdb"});
          EXPECT_EQ(test::readFile(target), renamed ? "contenido nuevo" : "viejo");
        }
      }
    }
  }
}

TEST(AtomicFileTest, CreateDatabaseFailingAnyOperationLeavesTheFolderAsItWas) {
  FaultyFileSystem counting;
  {
    test::TempDir dir;
    CreateOptions options;
    options.files = &counting;
    // The counting pass must succeed, or the counts would not cover a whole creation.
    ASSERT_TRUE(createDatabase(dir.path() / "nueva.mdb", ";LANGID=0x0409;CP=1252", options).ok());
  }
  int faults = 0;
  for (Op op : kAllOps) {
    for (int n = 0; n < counting.count(op); ++n) {
      SCOPED_TRACE("operación " + std::to_string(static_cast<int>(op)) + " número " +
                   std::to_string(n));
      test::TempDir dir;
      // An unrelated file must come through every failure untouched.
      test::writeFile(dir.path() / "otra.mdb", "x");
      FaultyFileSystem files;
      files.failAt(op, n, ENOSPC);
      CreateOptions options;
      options.files = &files;
      const Status s = createDatabase(dir.path() / "nueva.mdb", ";LANGID=0x0409;CP=1252", options);
      ASSERT_FALSE(s.ok());
      // The ENOSPC from the file layer reaches the caller as the runtime number kErrDiskFull.
      EXPECT_EQ(s.runtimeError(), kErrDiskFull);
      EXPECT_EQ(entries(dir.path()), std::set<std::string>{"otra.mdb"});
      ++faults;
    }
  }
  // Counts every fault injected across all operations, to show the loops did run.
  EXPECT_GE(faults, 5);  // create, write, flush, rename, folder flush at least
}

}  // namespace
}  // namespace kov::jet
