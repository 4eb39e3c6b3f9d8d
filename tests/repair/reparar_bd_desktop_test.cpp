// The repair dialog on a real X display with a window manager: the real
// message boxes are answered with their default buttons, and a run goes
// through two databases with the real engine. A key typed on the display
// while the engine works waits until the engine call has returned, while
// the window's other events go on.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "generator.h"
#include "platform/jet/write/memory_file.h"

#include "platform/platform.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/winfs/winfs.h"
#include "repair/database_maintenance.h"
#include "repair/reparar_bd.h"
#include "reparar_bd_controls.h"
#include "run_command.h"
#include "scripted_maintenance.h"
#include "requirements.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

std::string dumpOf(const fs::path& file) {
  const auto r = test::runCommand({KOVMDB_PATH, "dump", "--json", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

// Counts the key presses delivered anywhere, inside and outside the engine's calls.
class KeyWatch : public QObject {
 public:
  explicit KeyWatch(const test::ObservedMaintenance& m) : m_(m) {}
  int inCall = 0;
  int outside = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && e->spontaneous()) ++(m_.inCall() ? inCall : outside);
    return false;
  }

 private:
  const test::ObservedMaintenance& m_;
};

TEST(RepararBDDesktopTest, RealDialogRunsOverTwoDatabasesWithTheEngine) {
  KOV_REQUIRE(test::missingJetFixtures());
  test::WorkingDirectoryGuard cwd;
  test::TempPrefix prefix;
  const fs::path datos = prefix.driveC() / "Kov" / "Datos";
  fs::create_directories(datos);
  {
    // a few MB with the suite's password, so the compaction takes a while
    jetgen::Options options;
    options.targetBytes = 6 << 20;
    options.deletedShare = 0.2;
    options.password = "tolku";
    jet::MemoryFile file;
    ASSERT_TRUE(jetgen::generate(file, options).ok());
    std::ofstream(datos / "GEN25.MDB", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes().data()),
               static_cast<std::streamsize>(file.bytes().size()));
  }
  fs::copy_file(test::sharedDir() / "fixtures" / "jet" / "reader-V2003-no-password.mdb",
                datos / "YOL25.MDB");
  fs::permissions(datos / "YOL25.MDB", fs::perms(0644));
  const char* names[] = {"GEN25.MDB", "YOL25.MDB"};
  std::string before[2];
  for (int i = 0; i < 2; ++i) before[i] = dumpOf(datos / names[i]);
  test::writeFile(prefix.driveC() / "windows" / "KOV.Ini",
                  "[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  WinFs winfs(prefix.path());
  test::ScriptedFolderChooser chooser(winfs);
  RealPlatform real(prefix.path(), PlatformOverrides{.fs = &winfs, .folderChooser = &chooser});
  DaoMaintenance dao(real.platform());
  test::ObservedMaintenance maintenance(dao);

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

  // In the compaction of GEN25: a key typed on the display, then the engine
  // goes on slowly for a while, counting the timer events that still run.
  KeyWatch keys(maintenance);
  qApp->installEventFilter(&keys);
  std::optional<std::chrono::steady_clock::time_point> typed;
  int ticksAfterTyping = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (typed && maintenance.inCall()) ++ticksAfterTyping;
  });
  ticker.start(10);
  maintenance.onProgress = [&] {
    if (!maintenance.lastCall().startsWith("compact") || !maintenance.lastCall().contains("GEN25"))
      return;
    if (!typed) {
      EXPECT_EQ(test::runCommand({"xdotool", "key", "x"}).exitCode, 0);
      typed = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - *typed < std::chrono::milliseconds(400)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };

  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  ASSERT_TRUE(test::waitFor([&] { return test::cmp(dialog)->hasFocus(); }));
  EXPECT_EQ(test::cmp(dialog)->text(), "C:\\KOV\\DATOS\\");
  test::cCh(dialog, 0)->setChecked(false);  // HOX, ZUM, VOQ missing anyway; YOL ticked
  QTest::keyClick(test::cmp(dialog), Qt::Key_Return);
  ASSERT_TRUE(test::cmOp(dialog, 1)->hasFocus());
  QTest::keyClick(test::cmOp(dialog, 1), Qt::Key_Return);  // presses INICIO; returns after the run
  maintenance.onProgress = nullptr;
  EXPECT_TRUE(test::waitFor([&] { return keys.outside > 0; }, std::chrono::seconds(5)));
  qApp->removeEventFilter(&keys);

  ASSERT_EQ(seen.size(), 2);
  EXPECT_TRUE(seen[0].startsWith("Proceso de REPARAR Bases de Datos | ASEGURESE"));
  EXPECT_TRUE(seen[0].endsWith(" | Sí"));  // Yes is the default button
  EXPECT_EQ(seen[1], "Información | FINAL DEL PROCESO DE REPARACIÓN. | Aceptar");
  ASSERT_EQ(maintenance.calls().size(), 6);
  EXPECT_TRUE(maintenance.calls()[3].endsWith("YOL25.MDB"));
  ASSERT_TRUE(typed.has_value());
  EXPECT_GT(ticksAfterTyping, 0);  // the window's events ran meanwhile
  EXPECT_EQ(keys.inCall, 0);       // but not the key, which came after
  EXPECT_GT(keys.outside, 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(dumpOf(datos / names[i]), before[i]) << names[i];
  for (const char* n : {"Mdb1.MDB", "MDB1.LDB", "MDB2.CPY"})
    EXPECT_FALSE(fs::exists(prefix.driveC() / n)) << n;
  EXPECT_EQ(real.platform().mousePointer.value(), kPointerDefault);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace kov
