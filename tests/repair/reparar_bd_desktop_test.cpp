// The repair dialog on a real X display with a window manager: the real
// message boxes are answered with their default buttons, and a run goes
// through two databases with the scripted maintenance.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/platform.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/winfs/winfs.h"
#include "repair/reparar_bd.h"
#include "scripted_maintenance.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

TEST(RepararBDDesktopTest, RealDialogRunsOverTwoDatabases) {
  if (test::sharedDir().empty()) GTEST_SKIP() << "../shared is not present";
  test::WorkingDirectoryGuard cwd;
  test::TempPrefix prefix;
  const fs::path datos = prefix.driveC() / "Kov" / "Datos";
  fs::create_directories(datos);
  std::string before[2];
  const char* names[] = {"GEN25.MDB", "YOL25.MDB"};
  for (int i = 0; i < 2; ++i) {
    fs::copy_file(test::sharedDir() / "fixtures" / "jet" / "reader-V2003-no-password.mdb",
                  datos / names[i]);
    fs::permissions(datos / names[i], fs::perms(0644));
    before[i] = test::readFile(datos / names[i]);
  }
  test::writeFile(prefix.driveC() / "windows" / "KOV.Ini",
                  "[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  WinFs winfs(prefix.path());
  test::ScriptedFolderChooser chooser(winfs);
  test::ScriptedMaintenance maintenance(winfs);
  RealPlatform real(prefix.path(), PlatformOverrides{.fs = &winfs, .folderChooser = &chooser});

  RepararBD dialog(real.platform(), nullptr, &maintenance);
  QStringList seen;  // the boxes' texts and the button pressed
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || !box->defaultButton()) return;
    seen << box->windowTitle() + " | " + box->text() + " | " + box->defaultButton()->text();
    box->defaultButton()->click();
  });
  answerer.start(50);

  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  ASSERT_TRUE(test::waitFor([&] { return dialog.Cmp[0]->hasFocus(); }));
  EXPECT_EQ(dialog.Cmp[0]->text(), "C:\\KOV\\DATOS\\");
  dialog.cCh[0]->setChecked(false);  // HOX, ZUM, VOQ missing anyway; YOL ticked
  QTest::keyClick(dialog.Cmp[0], Qt::Key_Return);
  ASSERT_TRUE(dialog.CmOp[1]->hasFocus());
  QTest::keyClick(dialog.CmOp[1], Qt::Key_Return);  // presses INICIO; returns after the run

  ASSERT_EQ(seen.size(), 2);
  EXPECT_TRUE(seen[0].startsWith("Proceso de REPARAR Bases de Datos | ASEGURESE"));
  EXPECT_TRUE(seen[0].endsWith(" | Sí"));  // Yes is the default button
  EXPECT_EQ(seen[1], "Información | FINAL DEL PROCESO DE REPARACIÓN. | Aceptar");
  EXPECT_EQ(maintenance.calls().size(), 6);
  EXPECT_TRUE(maintenance.calls()[3].endsWith("YOL25.MDB"));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(test::readFile(datos / names[i]), before[i]);
  for (const char* n : {"Mdb1.MDB", "MDB1.LDB", "MDB2.CPY"})
    EXPECT_FALSE(fs::exists(prefix.driveC() / n)) << n;
  EXPECT_EQ(real.platform().mousePointer.value(), kPointerDefault);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace kov
