// The directory settings dialog on a real X display (Xvfb) with a real
// window manager (openbox): opened from the main window, typed into with
// real key presses and accepted with Enter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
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
#include "run_command.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

// Runs xdotool with `args`; its standard output.
QByteArray xdotool(const QStringList& args) {
  // The program name goes first, then each argument converted from QString to std::string, as
  // runCommand takes a plain argument vector.
  std::vector<std::string> argv{"xdotool"};
  for (const QString& a : args) argv.push_back(a.toStdString());
  // A ten-second timeout keeps a stuck xdotool from hanging the test, and errors are kept apart
  // from the output that is returned.
  const test::CommandResult r =
      test::runCommand(argv, {.separateErrors = true, .timeout = std::chrono::seconds(10)});
  // Trimming drops the newline xdotool ends its output with, so a window id converts cleanly to a
  // number.
  return QByteArray::fromStdString(r.output).trimmed();
}

// QByteArray::toULongLong gives 0 when the output is not a number, for example empty output, so no
// real window id can match in that case.
quint64 activeWindow() { return xdotool({QStringLiteral("getactivewindow")}).toULongLong(); }

TEST(CambiarDirDesktopTest, TypingIntoBothBoxesAndEnterSavesThem) {
  // The test needs a real X server, so without DISPLAY it is skipped rather than failed.
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "sin pantalla X: ejecutar con with-xvfb.sh";
  test::TempPrefix prefix;
  test::WorkingDirectoryGuard cwd;
  const fs::path c = prefix.driveC();
  // Both program folders hold the Kov2025 launcher, because saving checks that the new programs
  // folder C:\PROG contains it.
  test::writeFile(c / "KOV" / "Kov2025", "#!/bin/sh\n", fs::perms(0755));
  test::writeFile(c / "PROG" / "Kov2025", "#!/bin/sh\n", fs::perms(0755));
  fs::create_directories(c / "KOV" / "DATOS");
  // C:\DATOS2025 already exists, so saving C:\Datos2025 asks no question about creating it and no
  // message box appears.
  fs::create_directories(c / "DATOS2025");
  test::writeFile(c / "windows" / "KOV.Ini",
                  "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");

  ScriptedMessageBoxes boxes;
  RecordingShell shell;
  RealPlatform real(prefix.path(), PlatformOverrides{.messageBoxes = &boxes, .shell = &shell});
  Kov_Inicio::Environment environment;
  // The runtime check is replaced by a lambda that returns -1 without touching the platform.
  environment.runtimeCheck = [](Platform&, QWidget*) -> qint16 { return -1; };
  environment.applicationDirectory = QStringLiteral("C:\\KOV");
  environment.applicationExeName = QStringLiteral("Kov2025");
  auto window = std::make_unique<Kov_Inicio>(real.platform(), environment);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Qt reporting the window active is not enough: xdotool sends keys to the window that the window
  // manager has made active, so the test waits for that too.
  ASSERT_TRUE(test::waitFor([&] { return activeWindow() == window->winId(); }));

  // These flags and texts are filled inside the script, because the dialog is modal and is gone by
  // the time the click below returns.
  QString typed[2];
  bool active = false;
  bool closedByEnter = false;
  test::ModalScript script;
  // The script runs when the modal CambiarDir dialog opens inside the click below, and every early
  // exit rejects the dialog so the modal loop ends and the test cannot hang.
  script.then(QStringLiteral("CambiarDir"), [&](QDialog& dialog) {
    // the window manager has made the dialog the active window
    active = test::waitFor([&] { return activeWindow() == dialog.winId(); });
    if (!active) return dialog.reject();
    auto* datos = dialog.findChild<QLineEdit*>(QStringLiteral("Cmp(0)"));
    auto* programas = dialog.findChild<QLineEdit*>(QStringLiteral("Cmp(1)"));
    // the data box has the focus with its text selected: typing replaces it
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
             QStringLiteral("C:\\Datos2025")});
    test::waitFor([&] { return datos->text() == QStringLiteral("C:\\Datos2025"); });
    typed[0] = datos->text();
    // In the dialog's tab order, shift+Tab from the data box lands on the programs box.
    xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")});
    test::waitFor([&] { return programas->hasFocus(); });
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
             QStringLiteral("C:\\PROG")});
    test::waitFor([&] { return programas->text() == QStringLiteral("C:\\PROG"); });
    typed[1] = programas->text();
    // Return presses the dialog's default button, Aceptar.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    closedByEnter = test::waitFor([&] { return !dialog.isVisible(); });
    if (!closedByEnter) dialog.reject();
  });
  auto* label = window->findChild<QLabel*>(QStringLiteral("LbPathDatos"));
  // Clicking the data path label opens the dialog modally, and the click returns only after the
  // script has closed it.
  QTest::mouseClick(label, Qt::LeftButton);
  ASSERT_TRUE(script.done()) << "the dialog did not open";
  EXPECT_TRUE(active) << "the dialog never became the active window";
  EXPECT_EQ(typed[0], QStringLiteral("C:\\Datos2025"));
  EXPECT_EQ(typed[1], QStringLiteral("C:\\PROG"));
  EXPECT_TRUE(closedByEnter) << "Enter did not accept the dialog";
  EXPECT_TRUE(boxes.boxes().isEmpty());
  // Each saved key gets a trailing backslash and keeps the case it was typed in.
  EXPECT_EQ(test::readFile(c / "windows" / "KOV.Ini"),
            "[General]\r\nPathAplicacion=C:\\PROG\\\r\nPathDatos=C:\\Datos2025\\\r\n");
  // The label shows the data path in upper case, even though the file keeps the typed case.
  EXPECT_EQ(label->text(), QStringLiteral("Directorio de datos en  C:\\DATOS2025\\"));
  // The main window is destroyed before the platform it was built on goes out of scope.
  window.reset();
}

}  // namespace
}  // namespace kov
