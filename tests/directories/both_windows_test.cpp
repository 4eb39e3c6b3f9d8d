// The main window and the directory settings dialog together, on the
// offscreen platform over a real temporary prefix: after "&Aceptar" the main
// window shows the new data directory and starts the applications from the
// new programs directory.
#define QTEST_QPA_MOUSE_HANDLING
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "dialog_driver.h"
#include "launcher/kov_inicio.h"
#include "platform/platform.h"
#include "platform/shell/shell.h"
#include "platform/ui/message_boxes.h"
#include "platform/winfs/winfs.h"
#include "recording_shell.h"
#include "scripted_message_boxes.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

// Starts the main window on a prefix whose KOV.Ini names C:\KOV, changes both directories through
// the dialog, answers Yes to creating the data directory, and checks the label, the file, the
// stored programs path and the directory a started application runs in.
TEST(BothWindowsTest, AcceptedDirectoriesReachTheLabelAndTheNextStart) {
  test::TempPrefix prefix;
  test::WorkingDirectoryGuard cwd;
  const fs::path c = prefix.driveC();
  const fs::path report = prefix.path() / "hox-started";
  test::writeFile(c / "KOV" / "Kov2025", "#!/bin/sh\n", fs::perms(0755));
  test::writeFile(c / "KOV" / "HOX2025.exe", "#!/bin/sh\n", fs::perms(0755));
  test::writeFile(c / "PROG" / "Kov2025.EXE", "MZ");
  // The PROG copy of HOX2025.exe writes its physical working directory to a temporary file and
  // then renames it, so the report appears complete at once and the polling below never reads half
  // a file.
  test::writeFile(c / "PROG" / "HOX2025.exe",
                  "#!/bin/sh\npwd -P > '" + report.string() + ".tmp'\nmv '" + report.string() +
                      ".tmp' '" + report.string() + "'\n",
                  fs::perms(0755));
  test::writeFile(c / "windows" / "KOV.Ini",
                  "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  fs::create_directories(c / "KOV" / "DATOS");

  ScriptedMessageBoxes boxes;
  RecordingShell shell;
  RealPlatform real(prefix.path(), PlatformOverrides{.messageBoxes = &boxes, .shell = &shell});
  Kov_Inicio::Environment environment;
  // The runtime check is replaced by one that returns -1, so it always succeeds and the window
  // opens without it.
  environment.runtimeCheck = [](Platform&, QWidget*) -> qint16 { return -1; };
  environment.applicationDirectory = QStringLiteral("C:\\KOV");
  environment.applicationExeName = QStringLiteral("Kov2025");
  auto window = std::make_unique<Kov_Inicio>(real.platform(), environment);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto* label = window->findChild<QLabel*>(QStringLiteral("LbPathDatos"));
  EXPECT_EQ(label->text(), QStringLiteral("Directorio de datos en  C:\\KOV\\DATOS\\"));

  // One Yes is queued for the question about creating the missing new data directory.
  boxes.enqueue(kAnswerYes);  // create the new data directory
  QString before[2];
  test::ModalScript script;
  // Runs when the CambiarDir dialog opens modally: it saves each field's initial text, replaces it
  // by typing, and clicks CmOp(1) to accept.
  script.then(QStringLiteral("CambiarDir"), [&](QDialog& dialog) {
    const char* names[2] = {"Cmp(0)", "Cmp(1)"};
    const QString typed[2] = {QStringLiteral("C:\\NUEVOS\\DATOS"), QStringLiteral("c:\\prog")};
    for (int i = 0; i < 2; ++i) {
      auto* box = dialog.findChild<QLineEdit*>(QString::fromLatin1(names[i]));
      before[i] = box->text();
      box->setFocus();
      box->selectAll();
      QTest::keyClicks(box, typed[i]);
    }
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("CmOp(1)")), Qt::LeftButton);
  });
  QTest::mouseClick(label, Qt::LeftButton);
  ASSERT_TRUE(script.done()) << "the dialog did not open";
  // The fields open with the values read from KOV.Ini.
  EXPECT_EQ(before[0], QStringLiteral("C:\\KOV\\DATOS\\"));
  EXPECT_EQ(before[1], QStringLiteral("C:\\KOV\\"));
  ASSERT_EQ(boxes.boxes().size(), 1);
  EXPECT_EQ(boxes.boxes()[0].text,
            QStringLiteral("El directorio de datos no existe. ¿Desea crearlo ahora?"));
  EXPECT_TRUE(fs::is_directory(c / "NUEVOS" / "DATOS"));
  // Both saved paths gain a final backslash, and the file keeps the typed case "c:\prog\", while
  // pathAplicacion reports it in upper case.
  EXPECT_EQ(test::readFile(c / "windows" / "KOV.Ini"),
            "[General]\r\nPathAplicacion=c:\\prog\\\r\nPathDatos=C:\\NUEVOS\\DATOS\\\r\n");
  EXPECT_EQ(label->text(), QStringLiteral("Directorio de datos en  C:\\NUEVOS\\DATOS\\"));
  EXPECT_EQ(window->pathAplicacion(), QStringLiteral("C:\\PROG\\"));

  // Facturación starts from the new programs directory, in the data
  // directory where the save left the current directory.
  QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("Lb(2)")), Qt::LeftButton);
  // The start does not wait for the program, so the test polls until the report file appears.
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(report); })) << "nothing was started";
  // The started program runs in the new data directory, the current directory where the save left
  // it.
  EXPECT_EQ(test::readFile(report), fs::canonical(c / "NUEVOS" / "DATOS").string() + "\n");
  EXPECT_EQ(boxes.boxes().size(), 1) << "no message after the start";
  // The window is destroyed explicitly while the platform, boxes and shell it uses are still
  // alive.
  window.reset();
}

}  // namespace
}  // namespace kov
