// The platform bundle: the real services over one prefix, with the services a
// caller supplies put in their place.

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/clock/clock.h"
#include "platform/profile/profile.h"
#include "platform/shell/shell.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/winfs/winfs.h"
#include "recording_shell.h"
#include "scripted_message_boxes.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// Builds the bundle over a temporary prefix with scripted message boxes and a recording shell,
// then checks by address that each override is the very object the platform hands out, while the
// filesystem and settings services stay real.
TEST(PlatformBundleTest, ServicesShareOnePrefixAndOverridesTakeTheirPlace) {
  kov::test::WorkingDirectoryGuard cwd;
  kov::test::TempPrefix prefix;
  kov::ScriptedMessageBoxes boxes;
  kov::RecordingShell shell;
  kov::RealPlatform real(prefix.path(), {&boxes, &shell});
  kov::Platform& p = real.platform();

  EXPECT_EQ(p.fs.prefix(), prefix.path());
  EXPECT_EQ(&real.fs(), &p.fs);
  EXPECT_EQ(&p.messageBoxes, &boxes);
  EXPECT_EQ(&p.shell, &shell);
  // The database object is made even though no override for it was given.
  EXPECT_NE(p.dao, nullptr);
  // the settings service works through the same namespace
  ASSERT_TRUE(p.profile.write("General", "PathDatos", "C:\\KOV\\", "KOV.Ini"));
  // The settings write lands under drive_c/windows of the same prefix, which shows that the
  // profile and the filesystem share one prefix.
  EXPECT_TRUE(fs::is_regular_file(prefix.driveC() / "windows" / "KOV.Ini"));
  p.messageBoxes.inform("Información", "x");
  EXPECT_EQ(boxes.boxes().size(), 1);
  EXPECT_TRUE(p.shell.open("www.kov.es").ok());
  EXPECT_EQ(shell.targets(), QStringList{"www.kov.es"});
}

// makeRealPlatform takes its prefix from WINEPREFIX, so the variable is set around the call and
// then put back as it was, or removed if it was unset.
TEST(PlatformBundleTest, TheProgramsPlatformLiesInWineprefix) {
  kov::test::WorkingDirectoryGuard cwd;
  kov::test::TempDir dir;
  fs::path prefix = dir.path() / "prefijo";
  const char* saved = std::getenv("WINEPREFIX");
  std::string savedValue = saved ? saved : "";
  ::setenv("WINEPREFIX", prefix.c_str(), 1);
  std::unique_ptr<kov::RealPlatform> real = kov::makeRealPlatform();
  // The environment is restored right after construction and before any check, so no failed check
  // can leave WINEPREFIX changed for later tests.
  if (saved) ::setenv("WINEPREFIX", savedValue.c_str(), 1);
  else ::unsetenv("WINEPREFIX");

  EXPECT_EQ(real->fs().prefix(), prefix);
  // Building the platform creates drive_c/windows in a prefix that did not exist before.
  EXPECT_TRUE(fs::is_directory(prefix / "drive_c" / "windows"));
  // With no overrides, the bundle uses the Qt message boxes and the desktop shell.
  EXPECT_NE(dynamic_cast<kov::QtMessageBoxes*>(&real->platform().messageBoxes), nullptr);
  EXPECT_NE(dynamic_cast<kov::DesktopShell*>(&real->platform().shell), nullptr);
}

}  // namespace
