// The main window on a real X display (Xvfb) with a real window manager
// (openbox): a click on an application brings its running window to the
// front, or starts its program from the programs directory. The component
// check is the real one, over the platform's database engine.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "launcher/kov_inicio.h"
#include "platform/platform.h"
#include "platform/shell/shell.h"
#include "platform/ui/message_boxes.h"
#include "platform/winfs/winfs.h"
#include "foreign_window.h"
#include "qstring_print.h"
#include "recording_shell.h"
#include "scripted_message_boxes.h"
#include "run_command.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

// The standard output of `args`, run for at most five seconds.
QByteArray outputOf(const std::vector<std::string>& args) {
  const test::CommandResult r =
      test::runCommand(args, {.separateErrors = true, .timeout = std::chrono::seconds(5)});
  return QByteArray::fromStdString(r.output);
}

// The window the window manager has made active, as xdotool reads it.
quint64 activeWindow() { return outputOf({"xdotool", "getactivewindow"}).trimmed().toULongLong(); }

void writeScript(const fs::path& path, const std::string& body) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << body;
  }
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// The titled-window program, ready once the window manager has made it active.
class ForeignWindow : public test::ForeignWindow {
 public:
  explicit ForeignWindow(const QString& title)
      : test::ForeignWindow(QStringLiteral(KOV_TITLED_WINDOW), title,
                            [](std::uint32_t id) { return activeWindow() == id; }) {}
};

class KovInicioDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
      GTEST_SKIP() << "sin pantalla X: ejecutar con with-xvfb.sh";
    }
    savedCwd_ = fs::current_path();
    programs_ = prefix_.driveC() / "KOV";
    work_ = prefix_.driveC() / "TRABAJO";
    fs::create_directories(programs_);
    fs::create_directories(work_);
    {
      std::ofstream ini(prefix_.driveC() / "windows" / "KOV.Ini", std::ios::binary);
      ini << "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n";
    }
    PlatformOverrides overrides;
    overrides.messageBoxes = &boxes_;
    overrides.shell = &shell_;
    real_ = std::make_unique<RealPlatform>(prefix_.path(), overrides);
    // the current directory the started programs inherit, and where the
    // component check makes its scratch database
    ASSERT_TRUE(real_->fs().changeDrive(QStringLiteral("C:")).ok());
    ASSERT_TRUE(real_->fs().changeDirectory(QStringLiteral("C:\\TRABAJO")).ok());
  }

  void TearDown() override {
    window_.reset();
    real_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a top-level window was left";
    if (!savedCwd_.empty()) fs::current_path(savedCwd_);
  }

  // Shows the main window and waits until the window manager makes it active.
  Kov_Inicio& open() {
    window_ = std::make_unique<Kov_Inicio>(real_->platform());
    window_->show();
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    EXPECT_TRUE(test::waitFor([this] { return activeWindow() == window_->winId(); }));
    return *window_;
  }

  void click(const char* name) {
    QWidget* w = window_->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(w, nullptr) << name;
    QTest::mouseClick(w, Qt::LeftButton);
  }

  test::TempPrefix prefix_;
  ScriptedMessageBoxes boxes_;
  RecordingShell shell_;
  std::unique_ptr<RealPlatform> real_;
  std::unique_ptr<Kov_Inicio> window_;
  fs::path programs_;
  fs::path work_;
  fs::path savedCwd_;
};

TEST_F(KovInicioDesktopTest, ClickOnARunningApplicationBringsItToTheFrontAndStartsNothing) {
  const fs::path started = work_ / "zum-started";
  writeScript(programs_ / "ZUM2025.exe", "touch '" + started.string() + "'\n");
  ForeignWindow renta(QStringLiteral("Renta y Patrimonio - Ejercicio 2024 - CLIENTE 1"));
  ASSERT_TRUE(renta.ready());
  open();
  ASSERT_NE(activeWindow(), renta.id());

  click("Lb(1)");
  EXPECT_TRUE(test::waitFor([&] { return activeWindow() == renta.id(); }))
      << "the running copy was not brought to the front";
  EXPECT_TRUE(boxes_.boxes().isEmpty()) << "the component check failed or a message was shown";
  EXPECT_FALSE(fs::exists(work_ / "kov.mdb")) << "scratch database left behind";
  // a start would have run the script at once: give it time to show
  QTest::qWait(500);
  EXPECT_FALSE(fs::exists(started)) << "the program was started";
}

TEST_F(KovInicioDesktopTest, ClickOnAnApplicationNotRunningStartsItInTheCurrentDirectory) {
  const fs::path report = work_ / "hox-report";
  // Reports its directory and process id, then stays running for a while.
  writeScript(programs_ / "HOX2025.exe", "{ pwd -P; echo $$; } > '" + report.string() + ".tmp'\n" +
                                             "mv '" + report.string() + ".tmp' '" +
                                             report.string() + "'\n" + "exec sleep 60\n");
  open();

  click("Lb(2)");
  // the click has returned while the program still runs: it was not waited for
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(report); })) << "the program did not start";
  std::ifstream in(report);
  std::string directory;
  long pid = 0;
  std::getline(in, directory);
  in >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0) << "the program is no longer running";
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  EXPECT_EQ(fs::path(directory), fs::canonical(work_));
  EXPECT_TRUE(boxes_.boxes().isEmpty());
  EXPECT_FALSE(fs::exists(work_ / "kov.mdb")) << "scratch database left behind";
}

// The program itself started as a user starts it, from its folder with the
// prefix of WINEPREFIX: it runs there with its pictures, writes the
// first-start defaults, shows the main window with its icon, and ends with
// Escape. Copied into C:\KOV of a fresh prefix; and from a folder outside
// the prefix with WINEPREFIX naming an empty folder (mkdir ~/orbante), which
// gets the prefix's layout as a missing prefix does, so the program's folder
// is seen through Z:.
TEST(Kov2025ProgramTest, FirstStartFromItsFolderAndEscapeEnds) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "sin pantalla X";
  test::TempPrefix installed;
  test::TempDir home;
  const fs::path emptyFolder = fs::canonical(home.path()) / "orbante";
  const fs::path outside = fs::canonical(home.path()) / "programa";
  fs::create_directory(emptyFolder);
  // The Windows path of `folder` through Z: (the root), in capitals.
  const auto throughZ = [](const fs::path& folder) {
    return "Z:" + QString::fromStdString(folder.string()).replace(u'/', u'\\').toUpper().toStdString() +
           "\\";
  };
  const struct Row {
    const char* name;
    fs::path prefix;
    fs::path folder;  // where the program is
    std::string programs;  // PathAplicacion written
  } rows[] = {
      {"installed in C:\\KOV of a prefix", installed.path(), installed.driveC() / "KOV",
       "C:\\KOV\\"},
      {"WINEPREFIX naming an empty folder", emptyFolder, outside, throughZ(outside)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::create_directories(r.folder);
    fs::copy_file(KOV2025_EXE, r.folder / "Kov2025");

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), QString::fromStdString(r.prefix.string()));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(home.path().string()));
    program.start(QString::fromStdString((r.folder / "Kov2025").string()), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    quint64 id = 0;
    ASSERT_TRUE(test::waitFor([&] {
      id = outputOf({"xdotool", "search", "--onlyvisible", "--name", "^ORBANTE - Ejercicio 2025$"})
               .split('\n')
               .first()
               .trimmed()
               .toULongLong();
      return id != 0;
    })) << "the main window did not show";

    EXPECT_EQ(fs::read_symlink(r.prefix / "dosdevices" / "c:"), fs::path("../drive_c"));
    EXPECT_EQ(fs::read_symlink(r.prefix / "dosdevices" / "z:"), fs::path("/"));
    std::ifstream ini(r.prefix / "drive_c" / "windows" / "KOV.Ini", std::ios::binary);
    const std::string written(std::istreambuf_iterator<char>(ini), {});
    EXPECT_EQ(written, "[General]\r\nPathAplicacion=" + r.programs + "\r\nPathDatos=" + r.programs +
                           "DATOS\\\r\n");
    EXPECT_TRUE(fs::is_directory(r.folder / "DATOS"));

    EXPECT_TRUE(outputOf({"xprop", "-id", std::to_string(id), "_NET_WM_ICON"}).contains("32 x 32"))
        << "no window icon";

    // Escape pressed and released on the keyboard, into the active window
    // (sent to the window instead, the release finds it gone, and the key
    // stays down for the next start)
    outputOf({"xdotool", "windowactivate", std::to_string(id)});
    EXPECT_TRUE(test::waitFor([&] { return activeWindow() == id; })) << "the window is not active";
    outputOf({"xdotool", "key", "Escape"});
    EXPECT_TRUE(program.waitForFinished(10000)) << "Escape did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    if (program.state() != QProcess::NotRunning) program.kill();
    program.waitForFinished(5000);
  }
}

}  // namespace
}  // namespace kov
