// The failing stand-in fails exactly the planned calls and passes the others
// to the real namespace.

#include "failing_winfs.h"

#include <gtest/gtest.h>

#include "test_env.h"

namespace fs = std::filesystem;
using Op = kov::FailingWinFs::Operation;

namespace {

TEST(FailingWinFsTest, FailsTheNthCallOnceOrFromThenOn) {
  kov::test::WorkingDirectoryGuard cwd;
  kov::test::TempPrefix prefix;
  kov::FailingWinFs wfs(prefix.path());
  wfs.failNth(Op::kMakeDirectory, 2, kov::kErrPermissionDenied);
  EXPECT_TRUE(wfs.makeDirectory("C:\\UNO").ok());
  kov::Status second = wfs.makeDirectory("C:\\DOS");
  EXPECT_EQ(second.runtimeError(), 70);
  EXPECT_EQ(second.message(), "Permiso denegado");
  EXPECT_TRUE(wfs.makeDirectory("C:\\TRES").ok());
  EXPECT_TRUE(fs::is_directory(prefix.driveC() / "UNO"));
  EXPECT_FALSE(fs::exists(prefix.driveC() / "DOS"));  // a failed call does nothing
  EXPECT_TRUE(fs::is_directory(prefix.driveC() / "TRES"));
  EXPECT_EQ(wfs.calls(Op::kMakeDirectory), 3);

  wfs.failNth(Op::kCopyFile, 1, kov::kErrDeviceIo, true);
  EXPECT_EQ(wfs.copyFile("C:\\a", "C:\\b").runtimeError(), 57);
  EXPECT_EQ(wfs.copyFile("C:\\a", "C:\\b").runtimeError(), 57);
  EXPECT_EQ(wfs.failures(), 3);
  // other kinds are untouched
  EXPECT_EQ(wfs.rename("C:\\nada", "C:\\algo").runtimeError(), 53);
  EXPECT_EQ(wfs.failures(), 3);
}

}  // namespace
