// The program as a user starts it, in a child process with a scripted
// environment: the prefix it refuses, the prefix it leaves alone, and a first
// start killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

// Kov2025 started with `env` changes (nullopt: the variable removed), its
// files limited to `fileSizeLimit` bytes.
class Program {
 public:
  Program(const fs::path& exe, const std::vector<std::pair<QString, std::optional<QString>>>& env,
          const fs::path& workDir, rlim_t fileSizeLimit = RLIM_INFINITY) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto& [name, value] : env) {
      if (value)
        e.insert(name, *value);
      else
        e.remove(name);
    }
    process_.setProcessEnvironment(e);
    process_.setWorkingDirectory(QString::fromStdString(workDir.string()));
    if (fileSizeLimit != RLIM_INFINITY) {
      process_.setChildProcessModifier([fileSizeLimit] {
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
    }
    process_.start(QString::fromStdString(exe.string()), {});
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  QProcess& process() { return process_; }
  bool running() { return process_.state() == QProcess::Running; }
  QString standardError() {
    error_ += QString::fromUtf8(process_.readAllStandardError());
    return error_;
  }

 private:
  QProcess process_;
  QString error_;
};

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// ---- A prefix the program cannot use ------------------------------------------

TEST(Kov2025Test, PrefixThatCannotBeUsedStopsTheStartWithAPlainMessage) {
  test::TempDir dir;
  const fs::path file = dir.path() / "prefijo";
  test::writeFile(file, "no soy una carpeta");
  const bool rootPrefixExisted = fs::exists(fs::symlink_status("/.wine"));
  const QString remedy = QStringLiteral(
      "Indique en la variable de entorno WINEPREFIX la carpeta del prefijo de Wine de ORBANTE y "
      "vuelva a iniciar el programa.");
  const struct Row {
    const char* name;
    std::optional<QString> wineprefix, home;
    QString message;
  } rows[] = {
      {"neither WINEPREFIX nor HOME", std::nullopt, std::nullopt,
       QStringLiteral("No se sabe dónde está el prefijo de Wine: no están definidas las "
                      "variables de entorno WINEPREFIX ni HOME.\n\n") +
           remedy},
      {"WINEPREFIX names a file", q(file), q(dir.path()),
       QStringLiteral("No se puede usar el prefijo de Wine, porque no es una carpeta:\n\n") +
           q(file) + QStringLiteral("\n\n") + remedy},
      {"WINEPREFIX below a file", q(file / "wine"), q(dir.path()),
       QStringLiteral("No se ha podido crear el prefijo de Wine:\n\n") + q(file / "wine") +
           QStringLiteral("\n\n") + remedy},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Program program(KOV2025_EXE, {{"WINEPREFIX", r.wineprefix}, {"HOME", r.home}}, dir.path());
    ASSERT_TRUE(program.process().waitForStarted(10000));
    const QString expected = QStringLiteral("Kov2025: ") + r.message + u'\n';
    EXPECT_TRUE(test::waitFor([&] { return program.standardError().contains(expected); },
                              std::chrono::seconds(30)))
        << program.standardError().toStdString();
    // the message box waits for the user: the program went no further
    EXPECT_TRUE(program.running());
  }
  EXPECT_EQ(test::readFile(file), "no soy una carpeta");
  if (!rootPrefixExisted) {
    EXPECT_FALSE(fs::exists(fs::symlink_status("/.wine")));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// ---- A prefix that exists --------------------------------------------------------

// The program copied into C:\KOV of `prefix`, as the suite installs it.
fs::path install(const test::TempPrefix& prefix) {
  const fs::path folder = prefix.driveC() / "KOV";
  fs::create_directories(folder);
  fs::copy_file(KOV2025_EXE, folder / "Kov2025", fs::copy_options::overwrite_existing);
  return folder / "Kov2025";
}

const std::string kFirstStartKeys =
    "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n";

TEST(Kov2025Test, PrefixThatExistsIsUsedAsItIs) {
  test::TempPrefix prefix;
  const fs::path exe = install(prefix);
  fs::remove(prefix.path() / "dosdevices" / "z:");  // the user took the root away
  const fs::path ini = prefix.driveC() / "windows" / "KOV.Ini";
  Program program(exe, {{"WINEPREFIX", q(prefix.path())}}, prefix.path());
  ASSERT_TRUE(program.process().waitForStarted(10000));
  ASSERT_TRUE(test::waitFor([&] { return fs::is_directory(prefix.driveC() / "KOV" / "DATOS"); },
                            std::chrono::seconds(30)))
      << program.standardError().toStdString();
  EXPECT_EQ(test::readFile(ini), kFirstStartKeys);
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix.path() / "dosdevices" / "z:")));
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix.path() / "dosdevices"),
                          fs::directory_iterator()),
            1);
}

// A first start killed at any moment leaves the settings file as it was or
// with both keys, never with one: later starts would take the programs
// folder for the data folder. A large file makes the rewrite long enough to
// be hit.
TEST(Kov2025Test, FirstStartKilledAtAnyMomentLeavesBothKeysOrNone) {
  test::TempPrefix prefix;
  const fs::path exe = install(prefix);
  const fs::path windows = prefix.driveC() / "windows";
  std::string big = "[Otra]\r\n";
  for (int i = 0; i < 200000; ++i) big += "Clave" + std::to_string(i) + "=valor de relleno\r\n";

  // when a whole first start replaces the file
  test::writeFile(windows / "KOV.Ini", big);
  const auto inode = [&] {
    struct stat st {};
    return ::stat((windows / "KOV.Ini").c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const ino_t original = inode();
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration replaced{};
  {
    Program program(exe, {{"WINEPREFIX", q(prefix.path())}}, prefix.path());
    while (inode() == original && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    replaced = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(test::waitFor([&] { return fs::is_directory(prefix.driveC() / "KOV" / "DATOS"); },
                              std::chrono::seconds(60)));
  }
  ASSERT_EQ(test::readFile(windows / "KOV.Ini"), big + kFirstStartKeys);

  int before = 0, after = 0;
  constexpr int kKills = 8;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE(i);
    fs::remove_all(prefix.driveC() / "KOV" / "DATOS");
    test::writeFile(windows / "KOV.Ini", big);
    Program program(exe, {{"WINEPREFIX", q(prefix.path())}}, prefix.path());
    ASSERT_TRUE(program.process().waitForStarted(10000));
    // from well before the rename to after it
    std::this_thread::sleep_for(replaced * (6 + i) / 10);
    ::kill(static_cast<pid_t>(program.process().processId()), SIGKILL);
    program.process().waitForFinished(10000);
    const std::string left = test::readFile(windows / "KOV.Ini");
    if (left == big) {
      ++before;
    } else {
      EXPECT_EQ(left, big + kFirstStartKeys) << "a file with one key or a broken file";
      ++after;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(windows), fs::directory_iterator()), 1)
        << "a sibling was left";
  }
  std::printf("kills before the rewrite: %d, after it: %d\n", before, after);
}

// Past a file-size limit (ulimit -f) a write fails as on a full disk instead
// of the signal ending the program: a settings file larger than the limit
// cannot be rewritten, stays as it was with nothing left beside it, and the
// program goes on.
TEST(Kov2025Test, FileSizeLimitDoesNotEndTheProgram) {
  test::TempPrefix prefix;
  const fs::path exe = install(prefix);
  const fs::path windows = prefix.driveC() / "windows";
  std::string big = "[Otra]\r\n";
  for (int i = 0; i < 100000; ++i) big += "Clave" + std::to_string(i) + "=valor de relleno\r\n";
  test::writeFile(windows / "KOV.Ini", big);
  Program program(exe, {{"WINEPREFIX", q(prefix.path())}}, prefix.path(), big.size() / 2);
  ASSERT_TRUE(program.process().waitForStarted(10000));
  EXPECT_TRUE(test::waitFor([&] { return fs::is_directory(prefix.driveC() / "KOV" / "DATOS"); },
                            std::chrono::seconds(30)))
      << program.standardError().toStdString();
  EXPECT_TRUE(program.running()) << "it ended (by a signal: "
                                 << (program.process().exitStatus() == QProcess::CrashExit) << ")";
  EXPECT_TRUE(test::readFile(windows / "KOV.Ini") == big);
  EXPECT_EQ(std::distance(fs::directory_iterator(windows), fs::directory_iterator()), 1)
      << "a sibling was left";
}

}  // namespace
}  // namespace kov
