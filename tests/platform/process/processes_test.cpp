// Starting programs for real: scripts and fake Windows executables in a
// temporary prefix, started detached in the current directory.
#include "platform/process/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/process/start_failure.h"
#include "platform/winfs/winfs.h"
#include "test_env.h"

namespace kov {
namespace {

namespace fs = std::filesystem;

// The whole file once the writer has closed it (its last line ends in \n).
std::string waitForText(const fs::path& file) {
  // The loop keeps reading until the text is non-empty and its last character is a newline, so a
  // line the program is still writing is never returned.
  std::string text;
  test::waitFor([&] {
    text = test::readFile(file);
    return !text.empty() && text.back() == '\n';
  });
  return text;
}

class ProcessesTest : public ::testing::Test {
 protected:
  // The host folder behind C:\Trabajo is created first; then C:\Trabajo becomes the current
  // directory of C:, and C: the current drive. The tests expect started programs to run in
  // workDir().
  void SetUp() override {
    fs::create_directories(workDir());
    ASSERT_TRUE(fs_.changeDirectory(QStringLiteral("C:\\Trabajo")).ok());
    ASSERT_TRUE(fs_.changeDrive(QStringLiteral("C:")).ok());
  }
  // The tests name this folder C:\KOV while it is created as lower-case kov, so every start below
  // depends on path lookup ignoring letter case.
  fs::path programs() const { return prefix_.driveC() / "kov"; }
  fs::path workDir() const { return prefix_.driveC() / "Trabajo"; }

  // Members are built in declaration order, and each initializer uses the member above it, so this
  // order must stay.
  test::TempPrefix prefix_;
  WinFs fs_{prefix_.path()};
  DesktopProcesses processes_{fs_};
};

// The script's loop gives up after 500 tries of 0.02 s, about 10 s, so a test that fails before
// writing "go" does not leave it running for long.
TEST_F(ProcessesTest, ScriptStartsDetachedInTheCurrentDirectory) {
  // Writes its pid and working directory, then waits for "go" before ending.
  test::writeFile(programs() / "prog.sh",
            "#!/bin/sh\n"
            "echo $$ > pid.txt\n"
            "pwd -P > pwd.txt\n"
            "i=0\n"
            "while [ ! -e go ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
            "echo fin > fin.txt\n",
            fs::perms(0755));

  Result<std::int64_t> pid = processes_.start(QStringLiteral("C:\\KOV\\prog.sh"));
  ASSERT_TRUE(pid.ok()) << pid.status().message();

  // The pid written by $$ must equal the pid start() returned, so the reported pid is the program
  // itself. Both pwd -P and fs::canonical resolve symlinks, so a symlinked temporary folder still
  // compares equal.
  EXPECT_EQ(waitForText(workDir() / "pid.txt"), std::to_string(*pid) + "\n");
  EXPECT_EQ(waitForText(workDir() / "pwd.txt"), fs::canonical(workDir()).string() + "\n");
  // start() came back while the program still runs
  EXPECT_FALSE(fs::exists(workDir() / "fin.txt"));
  // Signal 0 sends nothing and only checks that the process exists, so 0 means it is still alive.
  EXPECT_EQ(kill(static_cast<pid_t>(*pid), 0), 0);

  test::writeFile(workDir() / "go", "");
  EXPECT_EQ(waitForText(workDir() / "fin.txt"), "fin\n");
  // neither the program nor the process between them is left to this one
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessesTest, FilesThatCannotStartAreErrors) {
  test::writeFile(programs() / "leeme.txt", "texto\n", fs::perms(0644));
  test::writeFile(programs() / "basura.bin", "ni script ni ELF\n", fs::perms(0755));
  test::writeFile(programs() / "huerfano.sh", "#!/no/existe/sh\necho hola\n", fs::perms(0755));
  fs::create_directories(programs() / "carpeta");
  struct Case {
    const char* name;
    QString path;
    int error;
  };
  // A script whose #! interpreter is missing reports the same error as a missing program. A folder
  // reports the same error as a file without execute permission.
  const Case cases[] = {
      {"no existe", QStringLiteral("C:\\KOV\\NADA2025.exe"), kErrFileNotFound},
      {"carpeta que no existe", QStringLiteral("C:\\NOHAY\\ZUM2025.exe"), kErrFileNotFound},
      {"sin permiso de ejecución", QStringLiteral("C:\\KOV\\leeme.txt"), kErrPermissionDenied},
      {"es una carpeta", QStringLiteral("C:\\KOV\\carpeta"), kErrPermissionDenied},
      {"falta su intérprete", QStringLiteral("C:\\KOV\\huerfano.sh"), kErrFileNotFound},
      {"formato desconocido", QStringLiteral("C:\\KOV\\basura.bin"), kErrInvalidCall},
      {"unidad que no existe", QStringLiteral("Q:\\ZUM2025.exe"), kErrDeviceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::int64_t> r = processes_.start(c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().runtimeError(), c.error) << r.status().message();
    EXPECT_FALSE(r.status().message().empty());
  }
  // A failed start must not leave a forked child behind, not even one already exited.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child left behind";
}

TEST_F(ProcessesTest, WindowsExecutableRunsThroughWineWithTheSamePrefix) {
  test::TempDir bin;
  const fs::path log = bin.path() / "wine.log";
  // The fake wine writes its log to a .tmp file and then renames it, so the log appears complete.
  // The test can read it as soon as it exists.
  test::writeFile(bin.path() / "wine",
            "#!/bin/sh\n"
            "{ echo \"pid=$$\"; for a in \"$@\"; do echo \"arg=$a\"; done;"
            " echo \"WINEPREFIX=$WINEPREFIX\"; echo \"pwd=$(pwd -P)\"; } > \"$KOV_FAKE_WINE_LOG.tmp\"\n"
            "mv \"$KOV_FAKE_WINE_LOG.tmp\" \"$KOV_FAKE_WINE_LOG\"\n",
            fs::perms(0755));
  // an MZ header is enough; the file needs no execute permission
  test::writeFile(programs() / "ZUM2025.exe", std::string("MZ\x90\0\3\0\0\0", 8) + "resto", fs::perms(0644));
  // The fake wine comes first in PATH. WINEPREFIX is set to another prefix so the log can show
  // that start() replaces it with the test's own prefix.
  test::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  test::ScopedEnv logEnv("KOV_FAKE_WINE_LOG", log.string());
  test::ScopedEnv otherPrefix("WINEPREFIX", "/otro/prefijo");

  // The name is written as .EXE while the file is .exe; the log expects wine to get the host path
  // in its real letter case.
  Result<std::int64_t> pid = processes_.start(QStringLiteral("C:\\KOV\\ZUM2025.EXE"));
  ASSERT_TRUE(pid.ok()) << pid.status().message();
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(log); }));
  // wine's own $$ equals the returned pid, so the pid start() reports is wine itself. Its only
  // argument is the host path of the program.
  EXPECT_EQ(test::readFile(log), "pid=" + std::to_string(*pid) + "\n" +
                               "arg=" + (programs() / "ZUM2025.exe").string() + "\n" +
                               "WINEPREFIX=" + prefix_.path().string() + "\n" +
                               "pwd=" + fs::canonical(workDir()).string() + "\n");
}

TEST_F(ProcessesTest, WindowsExecutableWithoutWineIsAnError) {
  test::TempDir emptyBin;
  test::writeFile(programs() / "ZUM2025.exe", "MZ", fs::perms(0755));
  // PATH holds only an empty folder, so no wine can be found. The error code matches a missing
  // program, and only isWineMissing and the message tell the two apart.
  test::ScopedEnv path("PATH", emptyBin.path().string());

  Result<std::int64_t> r = processes_.start(QStringLiteral("C:\\KOV\\ZUM2025.exe"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().runtimeError(), kErrFileNotFound);
  EXPECT_TRUE(isWineMissing(r.status()));
  EXPECT_NE(r.status().message().find("wine"), std::string::npos) << r.status().message();
}

}  // namespace
}  // namespace kov
