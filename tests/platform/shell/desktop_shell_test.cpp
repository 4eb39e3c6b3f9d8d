// The desktop shell against the real xdg-open (and gio) in a private XDG
// configuration: a recording program is registered for web addresses,
// mailto:, folders and text documents, and what it receives is checked.
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/shell/shell.h"
#include "platform/winfs/winfs.h"
#include "recording_shell.h"
#include "test_env.h"

namespace kov {
namespace {

namespace fs = std::filesystem;

// A private desktop configuration. "recorder" writes its arguments and
// working directory to a log; "failing" exits 1; "slow" stays until told.
class DesktopShellTest : public ::testing::Test {
 protected:
  // Skips without an X display. Otherwise builds a private bin folder of shell scripts, desktop
  // entries and a mimeapps.list, then points the XDG variables at them. Each variable change is
  // kept in env_ for the fixture's life.
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "sin pantalla X: ejecutar con with-xvfb.sh";
    const fs::path bin = xdg_.path() / "bin";
    // The recorder writes one "arg=" line per argument and its physical working directory into a
    // .tmp file, then renames it onto the log path. The log therefore appears complete, and
    // received(), which waits only for the file to exist, never reads a half-written one.
    const std::string record =
        "{ for a in \"$@\"; do echo \"arg=$a\"; done; echo \"pwd=$(pwd -P)\"; } > \"$KOV_SHELL_LOG.tmp\"\n"
        "/bin/mv \"$KOV_SHELL_LOG.tmp\" \"$KOV_SHELL_LOG\"\n";
    test::writeFile(bin / "recorder", "#!/bin/sh\n" + record, fs::perms(0755));
    test::writeFile(bin / "failing", "#!/bin/sh\nexit 1\n", fs::perms(0755));
    // Records like the recorder, then polls for KOV_SHELL_LOG.go up to 500 times, 0.02 s apart
    // (about 10 s). It is still running well past a 300 ms wait limit.
    test::writeFile(bin / "slow",
              "#!/bin/sh\n" + record +
                  "i=0\nwhile [ ! -e \"$KOV_SHELL_LOG.go\" ] && [ $i -lt 500 ]; do /bin/sleep 0.02; i=$((i+1)); done\n",
              fs::perms(0755));
    // Never writes the main log, so a target that falls through to BROWSER leaves log() absent.
    // Its exit code 1 makes xdg-open report failure.
    test::writeFile(bin / "browser", "#!/bin/sh\necho \"$@\" >> \"$KOV_SHELL_LOG.browser\"\nexit 1\n",
              fs::perms(0755));
    const fs::path apps = xdg_.path() / "data" / "applications";
    // Exec passes the target as the single %u argument, which is why each log holds exactly one
    // "arg=" line. MimeType is a ';'-terminated list.
    auto desktopFile = [&](const std::string& name, const std::string& types) {
      test::writeFile(apps / (name + ".desktop"),
                "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + (bin / name).string() +
                    " %u\nMimeType=" + types + "\n");
    };
    desktopFile("recorder", "x-scheme-handler/https;x-scheme-handler/mailto;inode/directory;text/plain;");
    desktopFile("failing", "application/pdf;");
    desktopFile("slow", "x-scheme-handler/http;");
    // https, mailto, folders and text/plain go to recorder, PDF goes to failing, and plain http
    // goes to slow. Any type not listed has no handler.
    test::writeFile(xdg_.path() / "config" / "mimeapps.list",
              "[Default Applications]\n"
              "x-scheme-handler/https=recorder.desktop\n"
              "x-scheme-handler/mailto=recorder.desktop\n"
              "inode/directory=recorder.desktop\n"
              "text/plain=recorder.desktop\n"
              "application/pdf=failing.desktop\n"
              "x-scheme-handler/http=slow.desktop\n");
    // The system config and data directories exist but are empty, so no host-wide association or
    // desktop entry is consulted.
    fs::create_directories(xdg_.path() / "config-sys");
    fs::create_directories(xdg_.path() / "data-sys");

    env_.emplace_back("XDG_CONFIG_HOME", (xdg_.path() / "config").string());
    env_.emplace_back("XDG_CONFIG_DIRS", (xdg_.path() / "config-sys").string());
    env_.emplace_back("XDG_DATA_HOME", (xdg_.path() / "data").string());
    env_.emplace_back("XDG_DATA_DIRS", (xdg_.path() / "data-sys").string());
    env_.emplace_back("KOV_SHELL_LOG", log().string());
    // the generic opener of xdg-open, which reads mimeapps.list; its last
    // resort (BROWSER) is a program that records and refuses
    env_.emplace_back("BROWSER", (bin / "browser").string());
    // With every desktop-detection variable and the session bus address unset, xdg-open has no
    // desktop environment to hand over to.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DE", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                             "LXQT_SESSION_CONFIG", "DBUS_SESSION_BUS_ADDRESS"}) {
      env_.emplace_back(name, std::nullopt);
    }

    // Informe.pdf is named and begins like a PDF, so it is typed application/pdf and routed to the
    // failing program.
    fs::create_directories(prefix_.driveC() / "kov" / "Datos");
    test::writeFile(prefix_.driveC() / "kov" / "Leeme.txt", "Léeme\n");
    test::writeFile(prefix_.driveC() / "kov" / "Informe.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
    shell_.setWaitLimit(std::chrono::seconds(30));  // an answer can only come from the opener
  }

  fs::path log() const { return xdg_.path() / "handler.log"; }
  fs::path kov() const { return prefix_.driveC() / "kov"; }
  // What the recorder received: "arg=..." lines and its working directory.
  std::string received() {
    // Relies on test::waitFor to give up if the log never appears.
    test::waitFor([&] { return fs::exists(log()); });
    std::string text = test::readFile(log());
    // Removing the log is what lets the next case wait for a fresh one. Without it, received()
    // would return the previous case's log at once.
    fs::remove(log());
    return text;
  }
  // The recorder prints pwd -P, which resolves symlinks, so the expected directory is
  // canonicalised the same way. Every opened program is expected to start in drive C's root.
  std::string drivePwd() const { return "pwd=" + fs::canonical(prefix_.driveC()).string() + "\n"; }

  test::TempDir xdg_;
  std::list<test::ScopedEnv> env_;
  test::TempPrefix prefix_;
  // Members are built in declaration order: fs_ needs prefix_, and shell_ needs fs_, so these
  // three must stay in this order.
  WinFs fs_{prefix_.path()};
  DesktopShell shell_{fs_};
};

TEST_F(DesktopShellTest, RegisteredProgramReceivesEachKindOfTarget) {
  fs::create_directories(kov() / "Año 2025; $(echo no)");
  struct Case {
    const char* name;
    QString target;
    std::string handed;  // what the registered program must receive
  };
  const Case cases[] = {
      {"dirección web", QStringLiteral("https://www.orbante.es/area-clientes?x=1"),
       "https://www.orbante.es/area-clientes?x=1"},
      {"nombre de servidor sin esquema", QStringLiteral("www.orbante.es"), "https://www.orbante.es"},
      {"correo", QStringLiteral("mailto:info@orbante.es"), "mailto:info@orbante.es"},
      {"carpeta como ruta de Windows", QStringLiteral("C:\\KOV\\DATOS\\"), (kov() / "Datos").string()},
      {"documento como ruta de Windows", QStringLiteral("c:\\kov\\LEEME.TXT"), (kov() / "Leeme.txt").string()},
      {"ruta del sistema tal cual", QString::fromStdString((kov() / "Datos").string()),
       (kov() / "Datos").string()},
      {"nombre con espacios y signos", QStringLiteral("C:\\KOV\\Año 2025; $(echo no)"),
       (kov() / "Año 2025; $(echo no)").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = shell_.open(c.target);
    ASSERT_TRUE(s.ok()) << s.message();
    // Exactly one argument plus drive C as working directory.
    EXPECT_EQ(received(), "arg=" + c.handed + "\n" + drivePwd());
  }
}

// An unhandled scheme only reaches the BROWSER fallback, which exits 1, so it is kNotSupported
// with runtime error 0, like a handler that fails. Missing paths and text that is neither address
// nor path are kNotFound with kErrFileNotFound. An unknown drive letter is kIoError with
// kErrDeviceUnavailable.
TEST_F(DesktopShellTest, RefusalsAreReportedAndNothingIsOpened) {
  struct Case {
    const char* name;
    QString target;
    ErrorCode code;
    int runtimeError;
  };
  const Case cases[] = {
      {"esquema que nadie atiende", QStringLiteral("kovnada:algo"), ErrorCode::kNotSupported, 0},
      {"el programa registrado falla", QStringLiteral("C:\\KOV\\Informe.pdf"), ErrorCode::kNotSupported, 0},
      {"documento que no existe", QStringLiteral("C:\\KOV\\NOESTA.TXT"), ErrorCode::kNotFound,
       kErrFileNotFound},
      {"ruta del sistema que no existe", QStringLiteral("/no/existe/kov"), ErrorCode::kNotFound,
       kErrFileNotFound},
      {"unidad que no existe", QStringLiteral("Q:\\KOV\\"), ErrorCode::kIoError, kErrDeviceUnavailable},
      {"texto que no es nada", QStringLiteral("no es una dirección"), ErrorCode::kNotFound,
       kErrFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = shell_.open(c.target);
    EXPECT_EQ(s.code(), c.code) << s.message();
    EXPECT_EQ(s.runtimeError(), c.runtimeError);
    EXPECT_FALSE(s.message().empty());
  }
  // None of the refused targets may reach the recorder.
  EXPECT_FALSE(fs::exists(log())) << "el programa registrado no debe haber recibido nada";
}

// Only an existing folder is opened, with its on-disk case. A file, a missing folder, web and mail
// addresses and the empty string all answer kErrPathNotFound and launch nothing.
TEST_F(DesktopShellTest, FolderBoxOpensOnlyAnExistingFolder) {
  ASSERT_TRUE(shell_.openFolder(QStringLiteral("C:\\KOV\\DATOS")).ok());
  EXPECT_EQ(received(), "arg=" + (kov() / "Datos").string() + "\n" + drivePwd());

  for (const char* text : {"C:\\KOV\\LEEME.TXT", "C:\\KOV\\NOHAY", "https://www.orbante.es",
                           "www.orbante.es", "mailto:info@orbante.es", ""}) {
    SCOPED_TRACE(text);
    Status s = shell_.openFolder(QString::fromUtf8(text));
    EXPECT_EQ(s.runtimeError(), kErrPathNotFound) << s.message();
  }
  EXPECT_FALSE(fs::exists(log()));
}

TEST_F(DesktopShellTest, OpenerStillRunningAfterTheWaitLimitCountsAsAccepted) {
  // Shorter than the slow program's run, so open() returns while the opener is still running.
  shell_.setWaitLimit(std::chrono::milliseconds(300));
  ASSERT_TRUE(shell_.open(QStringLiteral("http://lento.orbante.es")).ok());
  EXPECT_EQ(received(), "arg=http://lento.orbante.es\n" + drivePwd());
  // Ends the slow program's polling loop instead of leaving it running for about 10 s after the
  // test.
  test::writeFile(log().string() + ".go", "");  // let it end
}

// PATH holds only a link to gio, so xdg-open cannot be found. gio, reading the same private
// mimeapps.list, must give the same results, and an unhandled scheme is still refused.
TEST_F(DesktopShellTest, GioOpensWhenThereIsNoXdgOpen) {
  test::TempDir onlyGio;
  fs::create_symlink("/usr/bin/gio", onlyGio.path() / "gio");
  test::ScopedEnv path("PATH", onlyGio.path().string());
  ASSERT_TRUE(shell_.open(QStringLiteral("www.orbante.es")).ok());
  EXPECT_EQ(received(), "arg=https://www.orbante.es\n" + drivePwd());
  ASSERT_TRUE(shell_.open(QStringLiteral("C:\\KOV\\Datos")).ok());
  EXPECT_EQ(received(), "arg=" + (kov() / "Datos").string() + "\n" + drivePwd());
  EXPECT_FALSE(shell_.open(QStringLiteral("kovnada:algo")).ok());
}

TEST_F(DesktopShellTest, NoOpenerOnTheSystemIsAnError) {
  test::TempDir empty;
  // An empty PATH leaves no opener; the error message must name xdg-open.
  test::ScopedEnv path("PATH", empty.path().string());
  Status s = shell_.open(QStringLiteral("https://www.orbante.es"));
  EXPECT_EQ(s.code(), ErrorCode::kNotSupported);
  EXPECT_NE(s.message().find("xdg-open"), std::string::npos) << s.message();
}

// Scripted answers are used in order. Once the script is exhausted, requests succeed. Every
// request is recorded in order, with folder set only for openFolder.
TEST(RecordingShellTest, RecordsEveryRequestAndAnswersFromTheScript) {
  RecordingShell shell;
  shell.script({Error(ErrorCode::kNotSupported, "rechazado")});
  EXPECT_FALSE(shell.open(QStringLiteral("kovnada:algo")).ok());
  EXPECT_TRUE(shell.openFolder(QStringLiteral("C:\\KOV\\")).ok());
  EXPECT_TRUE(shell.open(QStringLiteral("www.orbante.es")).ok());
  EXPECT_EQ(shell.targets(),
            QStringList({QStringLiteral("kovnada:algo"), QStringLiteral("C:\\KOV\\"),
                         QStringLiteral("www.orbante.es")}));
  ASSERT_EQ(shell.requests().size(), 3u);
  EXPECT_TRUE(shell.requests()[1].folder);
  EXPECT_FALSE(shell.requests()[2].folder);
}

}  // namespace
}  // namespace kov
