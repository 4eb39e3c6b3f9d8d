// The platform services beside real Windows programs: the test suite's own
// Windows program (winprobe.exe) runs under Wine in the run's prefix, on a
// virtual display with a window manager. What it sees is compared with what
// our services do: starting it, activating its windows, the settings file
// both ways, and a database it holds open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/compact/compact.h"
#include "platform/jet/lock/exclusive_access.h"
#include "platform/jet/repair/repair.h"
#include "platform/jet/write/create.h"
#include "platform/process/processes.h"
#include "platform/profile/cp1252.h"
#include "platform/profile/profile.h"
#include "platform/winfs/winfs.h"
#include "test_env.h"

namespace kov {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- The run's prefix and the probe ----------------------------------------

fs::path winePrefix() {
  const char* p = std::getenv("KOV_WINE_PREFIX");
  return p ? fs::path(p) : fs::path();
}

QString hostText(const fs::path& p) { return QString::fromStdString(p.string()); }

// Z: is the whole host file system in every Wine prefix.
QByteArray windowsPathOf(const fs::path& host) {
  QByteArray path = "Z:" + QByteArray::fromStdString(host.string());
  path.replace('/', '\\');
  return path;
}

QByteArray hexArg(const QByteArray& bytes) { return "hex:" + bytes.toHex(); }
QByteArray nullableArg(const std::optional<QByteArray>& bytes) {
  return bytes ? hexArg(*bytes) : QByteArray("@null");
}

// One line of a report: "name:field:...:HEX".
struct ReportLine {
  std::string name;
  std::vector<std::string> fields;
  QByteArray bytes;
};

std::vector<ReportLine> parseReport(const std::string& text) {
  std::vector<ReportLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;  // a line still being written
    std::string line = text.substr(start, end - start);
    start = end + 2;
    ReportLine parsed;
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t colon; (colon = line.find(':', from)) != std::string::npos; from = colon + 1) {
      parts.push_back(line.substr(from, colon - from));
    }
    parts.push_back(line.substr(from));
    parsed.name = parts.front();
    parsed.bytes = QByteArray::fromHex(QByteArray::fromStdString(parts.back()));
    parsed.fields.assign(parts.begin() + 1, parts.end() - 1);
    lines.push_back(std::move(parsed));
  }
  return lines;
}

std::vector<ReportLine> linesNamed(const std::vector<ReportLine>& all, const std::string& name) {
  std::vector<ReportLine> found;
  for (const ReportLine& l : all) {
    if (l.name == name) found.push_back(l);
  }
  return found;
}

// winprobe.exe started through wine by the test itself (the services under
// test start it only where that is the point). Stopped on destruction.
class Probe {
 public:
  Probe(const QList<QByteArray>& operations, const fs::path& folder, bool keepRunning = false)
      : report_(folder / "probe-report.txt"), stop_(folder / "probe-stop") {
    fs::remove(report_);
    fs::remove(stop_);
    QStringList args{QStringLiteral(KOV_WINPROBE), QStringLiteral("report"),
                     QString::fromLocal8Bit(windowsPathOf(report_))};
    for (const QByteArray& op : operations) args << QString::fromUtf8(op);
    if (keepRunning) args << QStringLiteral("wait") << QString::fromLocal8Bit(windowsPathOf(stop_));
    process_.setProgram(QStandardPaths::findExecutable(QStringLiteral("wine")));
    process_.setArguments(args);
    process_.setWorkingDirectory(hostText(folder));
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start();
    started_ = process_.waitForStarted(30000);
  }
  ~Probe() {
    if (process_.state() != QProcess::NotRunning) {
      test::writeFile(stop_, "");
      if (!process_.waitForFinished(20000)) process_.kill();
      process_.waitForFinished(5000);
    }
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // The report once the operations are done ("ready"); empty on time-out.
  std::vector<ReportLine> waitReady() {
    std::vector<ReportLine> lines;
    test::waitFor(
        [&] {
          lines = parseReport(test::readFile(report_));
          return !linesNamed(lines, "ready").empty();
        },
        60s);
    return linesNamed(lines, "ready").empty() ? std::vector<ReportLine>{} : lines;
  }
  // Runs to its end; the whole report.
  std::vector<ReportLine> finish() {
    if (!started_ || !process_.waitForFinished(60000)) return {};
    return parseReport(test::readFile(report_));
  }
  void stop() {
    test::writeFile(stop_, "");
    process_.waitForFinished(20000);
  }

 private:
  fs::path report_;
  fs::path stop_;
  QProcess process_;
  bool started_ = false;
};

// Points standard output and error at /dev/null for the scope. A program
// started meanwhile inherits that instead of CTest's pipes, which CTest would
// otherwise wait on for as long as Wine's helper processes keep them.
class QuietStdio {
 public:
  QuietStdio() {
    std::fflush(stdout);
    std::fflush(stderr);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int fd : {1, 2}) {
      saved_[fd - 1] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      dup2(null, fd);
    }
    close(null);
  }
  ~QuietStdio() {
    for (int fd : {1, 2}) {
      dup2(saved_[fd - 1], fd);
      close(saved_[fd - 1]);
    }
  }
  QuietStdio(const QuietStdio&) = delete;
  QuietStdio& operator=(const QuietStdio&) = delete;

 private:
  int saved_[2] = {-1, -1};
};

class WineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // inherited by every Wine program, including those our services start
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
    if (!winePrefix().empty()) setenv("WINEPREFIX", winePrefix().c_str(), 1);
    // The first Wine program of the run starts Wine's own services and its
    // desktop on this display; a window makes sure of both before any test.
    static bool warm = false;
    if (warm || std::string(KOV_WINPROBE).empty() || !fs::exists(winePrefix() / "drive_c")) return;
    warm = true;
    test::TempDir folder;
    Probe(QList<QByteArray>{"title", "kov-wine-warm-up"}, folder.path()).finish();
  }

  void SetUp() override {
    if (std::string(KOV_WINPROBE).empty()) {
      GTEST_SKIP() << "No se ha compilado winprobe.exe: falta el compilador cruzado "
                      "x86_64-w64-mingw32-gcc (paquete gcc-mingw-w64-x86-64).";
    }
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty())
        << "wine no está instalado (scripts/setup.sh lo instala)";
    ASSERT_FALSE(winePrefix().empty()) << "KOV_WINE_PREFIX no está definido";
    ASSERT_TRUE(fs::exists(winePrefix() / "drive_c" / "windows"))
        << "el prefijo de Wine de la prueba no existe: " << winePrefix();
    // every test starts from its own folder and without a settings file
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    base_ = winePrefix() / "drive_c" / "KOVTEST" / name;
    fs::remove_all(base_);
    fs::create_directories(base_);
    removeSettingsFiles();
  }
  void TearDown() override { removeSettingsFiles(); }

  fs::path windowsDir() const { return winePrefix() / "drive_c" / "windows"; }
  void removeSettingsFiles() const {
    if (!fs::exists(windowsDir())) return;
    for (const auto& entry : fs::directory_iterator(windowsDir())) {
      if (QString::fromStdString(entry.path().filename().string())
              .compare(QStringLiteral("kov.ini"), Qt::CaseInsensitive) == 0) {
        fs::remove_all(entry.path());
      }
    }
  }

  fs::path base_;
  test::WorkingDirectoryGuard cwd_;
};

// ---- Starting a Windows program ---------------------------------------------

struct StartCase {
  const char* label;
  const char* programFolder;  // under drive_c, as made on disk
  const char* startPath;      // what the program asks to start
  const char* currentDir;     // made on disk and made current
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.label; }

class WineStartTest : public WineTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(WineStartTest, StartsThroughWineInTheCurrentDirectory) {
  const StartCase& c = GetParam();
  const fs::path folder = base_ / QString::fromUtf8(c.programFolder).toStdString();
  fs::create_directories(folder);
  fs::copy_file(KOV_WINPROBE, folder / "HOX2025.exe");
  const QString current = QStringLiteral("C:\\KOVTEST\\") +
                          QString::fromStdString(base_.filename().string()) + QStringLiteral("\\") +
                          QString::fromUtf8(c.currentDir);
  WinFs fs(winePrefix());
  for (const Status& s : {fs.makeDirectory(current), fs.changeDrive(QStringLiteral("C:")),
                          fs.changeDirectory(current)}) {
    ASSERT_TRUE(s.ok()) << s.message();
  }
  DesktopProcesses processes(fs);

  const QString program = QStringLiteral("C:\\KOVTEST\\") +
                          QString::fromStdString(base_.filename().string()) + QStringLiteral("\\") +
                          QString::fromUtf8(c.startPath);
  Result<std::int64_t> pid = [&] {
    QuietStdio quiet;
    return processes.start(program);
  }();
  ASSERT_TRUE(pid.ok()) << pid.error().message();
  EXPECT_GT(pid.value(), 0);

  // with no arguments the probe reports to winprobe.txt in its current directory
  const fs::path report = fs.currentHostDirectory() / "winprobe.txt";
  std::vector<ReportLine> lines;
  ASSERT_TRUE(test::waitFor(
      [&] {
        lines = parseReport(test::readFile(report));
        return !linesNamed(lines, "end").empty();
      },
      60s))
      << "el programa de Windows no ha escrito su informe en " << report;
  // the current directory as the Windows program sees it, in its code page
  ASSERT_EQ(linesNamed(lines, "cwd").size(), 1u);
  EXPECT_EQ(linesNamed(lines, "cwd")[0].bytes, cp1252::encode(current)) << c.label;
  ASSERT_EQ(linesNamed(lines, "argc").size(), 1u);
  EXPECT_EQ(linesNamed(lines, "argc")[0].fields, std::vector<std::string>{"0"}) << c.label;
  // the program itself, by the Windows path of the file started
  const QByteArray commandLine = linesNamed(lines, "commandline")[0].bytes;
  EXPECT_TRUE(commandLine.toLower().contains(
      cp1252::encode(fs.toWindows(folder / "HOX2025.exe")).toLower()))
      << c.label << ": " << commandLine.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WineStartTest,
    ::testing::Values(
        StartCase{"as named", "Programas", "Programas\\HOX2025.exe", "Datos"},
        StartCase{"other letter case", "Programas", "PROGRAMAS\\hox2025.EXE", "DATOS"},
        StartCase{"accented folders", "Año 2025", "AÑO 2025\\HOX2025.exe", "Señor Muñoz"}),
    [](const auto& info) { return std::string("case") + std::to_string(info.index); });

// ---- Activating a Windows program's window -----------------------------------

// The test's own view of the desktop: the title of the active window.
class Desktop {
 public:
  Desktop() {
    conn_ = xcb_connect(nullptr, &screen_);
    if (xcb_connection_has_error(conn_)) return;
    ok_ = xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(conn_, &ewmh_), nullptr);
  }
  ~Desktop() {
    if (ok_) xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(conn_);
  }
  bool ok() const { return ok_; }

  QString title(xcb_window_t w) {
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (!xcb_ewmh_get_wm_name_reply(&ewmh_, xcb_ewmh_get_wm_name(&ewmh_, w), &name, nullptr)) {
      return {};
    }
    QString text = QString::fromUtf8(name.strings, static_cast<qsizetype>(name.strings_len));
    xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    return text;
  }
  QString activeTitle() {
    xcb_window_t w = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_), &w,
                                          nullptr) ||
        w == XCB_WINDOW_NONE) {
      return {};
    }
    return title(w);
  }
  bool hasClientTitled(const QString& wanted) {
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen_), &list,
                                        nullptr)) {
      return false;
    }
    std::vector<xcb_window_t> all(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    for (xcb_window_t w : all) {
      if (title(w) == wanted) return true;
    }
    return false;
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  int screen_ = 0;
  xcb_ewmh_connection_t ewmh_{};
  bool ok_ = false;
};

TEST_F(WineTest, ActivationFindsWineWindowsByTitleInTheWindowsCodePage) {
  const QString facturacion = QStringLiteral("Facturación 2025");
  const QString facturacionEmpresa = QStringLiteral("Facturación 2025 - EMPRESA Ñ");
  const QString renta = QStringLiteral("Renta y Patrimonio - Ejercicio 2024");
  Desktop desktop;
  ASSERT_TRUE(desktop.ok());

  // three programs, the last one started on top; titles pass through the
  // program's ANSI code page (cp1252) into the window
  std::vector<std::unique_ptr<Probe>> probes;
  for (const QString& title : {facturacion, facturacionEmpresa, renta}) {
    fs::path folder = base_ / std::to_string(probes.size());
    fs::create_directories(folder);
    probes.push_back(std::make_unique<Probe>(QList<QByteArray>{"title", title.toUtf8()}, folder,
                                             /*keepRunning=*/true));
    std::vector<ReportLine> report = probes.back()->waitReady();
    ASSERT_FALSE(linesNamed(report, "title").empty()) << title.toStdString();
    ASSERT_EQ(linesNamed(report, "title")[0].fields, std::vector<std::string>{"1"});
    ASSERT_TRUE(test::waitFor([&] { return desktop.hasClientTitled(title); }, 30s))
        << "la ventana «" << title.toStdString() << "» no ha aparecido";
  }
  ASSERT_TRUE(test::waitFor([&] { return desktop.activeTitle() == renta; }, 30s));

  WinFs fs(winePrefix());
  DesktopProcesses processes(fs);
  struct Step {
    QString asked;
    QString expected;  // empty: no window matches
  };
  const Step steps[] = {
      {facturacion, facturacion},  // exact, though a longer one is above it
      {renta, renta},              // exact
      {QStringLiteral("Facturación 2025 - EMP"), facturacionEmpresa},  // prefix
      {QStringLiteral("Renta y"), renta},                              // prefix
      {QStringLiteral("Facturacion 2025"), {}},  // without the accent: another title
      {QStringLiteral("facturación 2025"), {}},  // letter case counts
  };
  for (const Step& step : steps) {
    Status status = processes.activate(step.asked);
    if (step.expected.isEmpty()) {
      EXPECT_FALSE(status.ok()) << step.asked.toStdString();
      continue;
    }
    ASSERT_TRUE(status.ok()) << step.asked.toStdString() << ": " << status.message();
    EXPECT_TRUE(test::waitFor([&] { return desktop.activeTitle() == step.expected; }, 10s))
        << "pedida «" << step.asked.toStdString() << "», activa «"
        << desktop.activeTitle().toStdString() << "»";
  }
}

// ---- The settings file, live ---------------------------------------------------

// One call of the two functions (bytes in cp1252; nullopt is NULL).
struct ProfileCall {
  bool write;
  std::optional<QByteArray> section, key, value;  // value: the default of a read
  int size = 250;
  QByteArray file = "KOV.Ini";
};

ProfileCall put(std::optional<QByteArray> section, std::optional<QByteArray> key,
                std::optional<QByteArray> value, QByteArray file = "KOV.Ini") {
  return {true, std::move(section), std::move(key), std::move(value), 0, std::move(file)};
}
ProfileCall get(std::optional<QByteArray> section, std::optional<QByteArray> key,
                QByteArray defaultValue = "", int size = 250, QByteArray file = "KOV.Ini") {
  return {false, std::move(section), std::move(key), std::move(defaultValue),
          size,  std::move(file)};
}

QByteArray cp(const char* utf8) { return cp1252::encode(QString::fromUtf8(utf8)); }

struct ProfileScenario {
  const char* label;
  std::optional<std::pair<QByteArray, QByteArray>> before;  // stored name, bytes
  std::vector<ProfileCall> calls;
};

void PrintTo(const ProfileScenario& s, std::ostream* os) { *os << s.label; }

// What a sequence of calls gave: one line per answer, then the file.
struct ProfileOutcome {
  std::vector<std::string> answers;
  std::string storedName;  // empty: no file
  QByteArray bytes;
  bool operator==(const ProfileOutcome&) const = default;
};

void PrintTo(const ProfileOutcome& o, std::ostream* os) {
  for (const std::string& a : o.answers) *os << "\n  " << a;
  *os << "\n  file " << (o.storedName.empty() ? "(none)" : o.storedName) << ": "
      << o.bytes.toHex().toStdString();
}

std::string answerLine(const ProfileCall& call, long n, const QByteArray& bytes) {
  return std::string(call.write ? "put " : "get ") + std::to_string(n) +
         (call.write ? "" : " " + bytes.toHex().toStdString());
}

class WineProfileTest : public WineTest, public ::testing::WithParamInterface<ProfileScenario> {
 protected:
  void place(const ProfileScenario& scenario) {
    removeSettingsFiles();
    if (scenario.before) {
      test::writeFile(windowsDir() / scenario.before->first.toStdString(),
                      scenario.before->second.toStdString());
    }
  }

  // Calls [from, to) through the Windows program, in one run of it.
  void throughWine(const std::vector<ProfileCall>& calls, size_t from, size_t to,
                   std::vector<std::string>& answers) {
    QList<QByteArray> ops;
    for (size_t i = from; i < to; ++i) {
      const ProfileCall& c = calls[i];
      if (c.write) {
        ops << "put" << hexArg(c.file) << nullableArg(c.section) << nullableArg(c.key)
            << nullableArg(c.value);
      } else {
        ops << "get" << hexArg(c.file) << nullableArg(c.section) << nullableArg(c.key)
            << nullableArg(c.value) << QByteArray::number(c.size);
      }
    }
    std::vector<ReportLine> report = Probe(ops, base_).finish();
    size_t next = 0;
    for (const ReportLine& line : report) {
      if (line.name != "get" && line.name != "put") continue;
      if (next >= to - from) break;
      answers.push_back(answerLine(calls[from + next], std::stol(line.fields.at(0)), line.bytes));
      ++next;
    }
    for (; next < to - from; ++next) answers.push_back("(no answer from the Windows program)");
  }

  void throughOurs(const std::vector<ProfileCall>& calls, size_t from, size_t to,
                   std::vector<std::string>& answers) {
    WinFs fs(winePrefix());
    IniFileProfile profile(fs);
    for (size_t i = from; i < to; ++i) {
      const ProfileCall& c = calls[i];
      if (c.write) {
        answers.push_back(answerLine(c, profile.writeBytes(c.section, c.key, c.value, c.file), {}));
      } else {
        QByteArray got = profile.readBytes(c.section, c.key, c.value, c.size, c.file);
        answers.push_back(answerLine(c, got.size(), got));
      }
    }
  }

  // Runs the scenario; call i goes through Wine when wine(i) holds.
  ProfileOutcome run(const ProfileScenario& scenario, const std::function<bool(size_t)>& wine) {
    place(scenario);
    ProfileOutcome outcome;
    const auto& calls = scenario.calls;
    for (size_t from = 0; from < calls.size();) {
      size_t to = from + 1;
      while (to < calls.size() && wine(to) == wine(from)) ++to;
      if (wine(from)) {
        throughWine(calls, from, to, outcome.answers);
      } else {
        throughOurs(calls, from, to, outcome.answers);
      }
      from = to;
    }
    for (const auto& entry : fs::directory_iterator(windowsDir())) {
      const std::string name = entry.path().filename().string();
      if (QString::fromStdString(name).compare(QStringLiteral("kov.ini"), Qt::CaseInsensitive) ==
          0) {
        outcome.storedName = name;
        outcome.bytes = QByteArray::fromStdString(test::readFile(entry.path()));
      }
    }
    return outcome;
  }
};

// The same calls give the same answers and the same bytes on disk whether
// the Windows program makes them all, we make them all, or the two take
// turns (each side then reads what the other wrote, in a file either created).
TEST_P(WineProfileTest, SameAnswersAndSameBytesEitherSide) {
  const ProfileScenario& scenario = GetParam();
  const ProfileOutcome wine = run(scenario, [](size_t) { return true; });
  ASSERT_FALSE(wine.answers.empty());
  struct Mode {
    const char* name;
    std::function<bool(size_t)> wine;
  };
  const Mode modes[] = {
      {"all ours", [](size_t) { return false; }},
      {"Windows program first, then turns", [](size_t i) { return i % 2 == 0; }},
      {"ours first, then turns", [](size_t i) { return i % 2 == 1; }},
  };
  for (const Mode& mode : modes) {
    EXPECT_EQ(run(scenario, mode.wine), wine) << scenario.label << ": " << mode.name;
  }
}

// A suite program keeps running while Kov2025 changes the settings: each
// side sees the other's latest write at once, though both happen within the
// same second (Wine keeps the file cached in the program between calls).
TEST_F(WineTest, RunningProgramAndOurServiceSeeEachOthersWritesAtOnce) {
  WinFs fs(winePrefix());
  IniFileProfile profile(fs);
  ASSERT_TRUE(profile.write(QStringLiteral("General"), QStringLiteral("PathDatos"),
                            QStringLiteral("C:\\KOV\\DATOS\\"), QStringLiteral("KOV.Ini")));
  const fs::path go = base_ / "go";
  Probe probe(QList<QByteArray>{"get", "KOV.Ini", "General", "PathDatos", "", "250",  // cached
                                "pause", windowsPathOf(go),
                                "get", "KOV.Ini", "General", "PathDatos", "", "250",
                                "put", "KOV.Ini", "General", "PathAplicacion", "D:\\PROG\\",
                                "pause", windowsPathOf(go.string() + "2")},
              base_, /*keepRunning=*/true);
  std::vector<ReportLine> report;
  ASSERT_TRUE(test::waitFor(
      [&] {
        report = parseReport(test::readFile(base_ / "probe-report.txt"));
        return linesNamed(report, "pause").size() == 1;
      },
      60s));
  EXPECT_EQ(linesNamed(report, "get").at(0).bytes, QByteArray("C:\\KOV\\DATOS\\"));

  // ours changes the value the program has read; the program reads again
  ASSERT_TRUE(profile.write(QStringLiteral("general"), QStringLiteral("pathdatos"),
                            QStringLiteral("E:\\DATOS 2025\\"), QStringLiteral("KOV.Ini")));
  test::writeFile(go, "");
  ASSERT_TRUE(test::waitFor(
      [&] {
        report = parseReport(test::readFile(base_ / "probe-report.txt"));
        return linesNamed(report, "pause").size() == 2;
      },
      60s));
  ASSERT_EQ(linesNamed(report, "get").size(), 2u);
  EXPECT_EQ(linesNamed(report, "get")[1].bytes, QByteArray("E:\\DATOS 2025\\"));
  // the program's write is on disk while it still runs
  ASSERT_EQ(linesNamed(report, "put").size(), 1u);
  EXPECT_EQ(linesNamed(report, "put")[0].fields.at(0), "1");
  EXPECT_EQ(profile.read(QStringLiteral("GENERAL"), QStringLiteral("PathAplicacion"), QString(),
                         250, QStringLiteral("KOV.Ini")),
            QStringLiteral("D:\\PROG\\"));
  EXPECT_EQ(test::readFile(windowsDir() / "KOV.Ini"),
            "[General]\r\nPathDatos=E:\\DATOS 2025\\\r\nPathAplicacion=D:\\PROG\\\r\n");
  test::writeFile(go.string() + "2", "");  // the program may end now
}

const QByteArray kGeneral = "General";

INSTANTIATE_TEST_SUITE_P(
    Scenarios, WineProfileTest,
    ::testing::Values(
        ProfileScenario{"first start: no file, both directories, read in other letter case",
                        std::nullopt,
                        {put(kGeneral, "PathAplicacion", "C:\\KOV\\"),
                         put(kGeneral, "PathDatos", "C:\\KOV\\DATOS\\"),
                         get("GENERAL", "pathaplicacion"), get("general", "PATHDATOS", "x"),
                         put("gEnErAl", "PATHDATOS", "D:\\DATOS\\"), get(kGeneral, "PathDatos")}},
        ProfileScenario{"accented sections, keys and values; only A-Z fold",
                        std::nullopt,
                        {put(cp("Facturación"), cp("Año"), cp("Señor Muñoz – 100 €")),
                         put(cp("FACTURACIÓN"), cp("AÑO"), cp("otra sección")),
                         get(cp("facturación"), cp("año"), "no"), get(cp("FACTURACIÓN"), cp("AÑO")),
                         get(std::nullopt, std::nullopt, "", 200),
                         get(cp("Facturación"), std::nullopt, "", 200)}},
        ProfileScenario{"a file named in other letter case, with LF lines, keeps its name",
                        std::make_pair(QByteArray("kov.INI"),
                                       QByteArray("[general]\npathdatos=C:\\VIEJO\\\nOtra=1\n")),
                        {get(kGeneral, "PathDatos"), put(kGeneral, "PathDatos", "C:\\KOV\\DATOS\\"),
                         get("GENERAL", "otra"), put(kGeneral, "Nueva", cp("sí"), "KOV.INI"),
                         get(kGeneral, "nueva", "", 250, "Kov.Ini")}},
        ProfileScenario{"deleting keys and sections",
                        std::nullopt,
                        {put(kGeneral, "A", "1"), put(kGeneral, "B", "2"), put("Otra", "C", "3"),
                         put("general", "a", std::nullopt), put("OTRA", std::nullopt, std::nullopt),
                         get(std::nullopt, std::nullopt, "", 100),
                         get(kGeneral, std::nullopt, "", 100), get(kGeneral, "A", "borrada")}},
        ProfileScenario{"spaces, quotes and a short buffer",
                        std::nullopt,
                        {put(kGeneral, "Espacios", "   con espacios   "), get(kGeneral, "Espacios"),
                         put(kGeneral, "Comillas", "\"  entre comillas  \""),
                         get(kGeneral, "Comillas"), get(kGeneral, "Comillas", "", 8),
                         put(kGeneral, "Vacia", ""), get(kGeneral, "Vacia", "no")}},
        ProfileScenario{"a missing file is read as defaults and stays missing",
                        std::nullopt,
                        {get(kGeneral, "PathDatos", "C:\\KOV\\DATOS\\   "),
                         get(kGeneral, "PathDatos", "\"  entre comillas  \""),
                         get(std::nullopt, std::nullopt, "", 100)}}),
    [](const auto& info) { return std::string("scenario") + std::to_string(info.index); });

// ---- A database the Windows program holds open ---------------------------------

struct HoldCase {
  const char* label;
  const char* heldFile;  // the database or its lock file
  const char* offset;    // of the one-byte lock, hexadecimal; "0" with length 0: none
  const char* length;
  jet::InUseEvidence evidence;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.label; }

std::string processName(pid_t pid) {
  std::string name = test::readFile("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

class WineLockTest : public WineTest, public ::testing::WithParamInterface<HoldCase> {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    database_ = base_ / "Datos2025.mdb";
    const Status created = jet::createDatabase(database_, ";LANGID=0x0409;CP=1252");
    ASSERT_TRUE(created.ok()) << created.message();
    // a trailing partial page, which repair would mend if it went ahead
    std::ofstream(database_, std::ios::binary | std::ios::app) << std::string(512, '\0');
  }
  fs::path database_;
};

// Jet's way of holding a database, done by a real Windows program: the guard
// of compaction (and of repair) refuses it, by the evidence Wine leaves on the
// Linux side, and takes it once the program has ended.
TEST_P(WineLockTest, HeldDatabaseIsRefusedUntilTheProgramEnds) {
  const HoldCase& c = GetParam();
  const fs::path held = base_ / c.heldFile;
  if (!fs::exists(held)) test::writeFile(held, std::string(128, '\0'));
  {
    Probe probe(QList<QByteArray>{"hold", windowsPathOf(held), c.offset, c.length}, base_,
                /*keepRunning=*/true);
    std::vector<ReportLine> report = probe.waitReady();
    ASSERT_EQ(linesNamed(report, "hold").size(), 1u);
    ASSERT_EQ(linesNamed(report, "hold")[0].fields, std::vector<std::string>{"1"}) << c.label;

    Result<jet::ExclusiveAccess> guard = jet::ExclusiveAccess::acquire(database_);
    ASSERT_FALSE(guard.ok()) << c.label;
    EXPECT_EQ(guard.error().code(), ErrorCode::kInUse) << guard.error().message();
    const jet::InUseDetail* detail = jet::inUseOf(guard.error());
    ASSERT_NE(detail, nullptr) << c.label;
    EXPECT_EQ(detail->evidence, c.evidence) << c.label;
    // Wine keeps a Windows program's files and locks in its server
    ASSERT_GT(detail->pid, 0) << c.label;
    EXPECT_EQ(processName(detail->pid).rfind("wineserver", 0), 0u)
        << c.label << ": " << processName(detail->pid);
    // compaction, which takes the same guard first, leaves both files alone
    const std::string before = test::readFile(database_);
    const fs::path copy = base_ / "Compactada.mdb";
    const jet::CompactResult compacted = jet::compactDatabase(database_, copy);
    EXPECT_EQ(compacted.failure, jet::MaintenanceFailure::kInUse) << c.label;
    EXPECT_FALSE(fs::exists(copy)) << c.label;
    EXPECT_EQ(test::readFile(database_), before) << c.label;
    // and so does repair
    const jet::RepairResult repaired = jet::repairDatabase(database_);
    EXPECT_EQ(repaired.failure, jet::MaintenanceFailure::kInUse) << c.label;
    EXPECT_EQ(test::readFile(database_), before) << c.label;
    probe.stop();
  }
  // wineserver lets go of the program's files and locks a moment after the
  // program has ended
  std::string lastRefusal;
  EXPECT_TRUE(test::waitFor([&] {
    Result<jet::ExclusiveAccess> after = jet::ExclusiveAccess::acquire(database_);
    if (!after.ok()) lastRefusal = after.error().message();
    return after.ok();
  }))
      << c.label << ": " << lastRefusal;
  // once free, the same file is repaired
  const jet::RepairResult repaired = jet::repairDatabase(database_);
  EXPECT_TRUE(repaired.rewritten()) << c.label << ": " << jet::repairFailureText(repaired);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WineLockTest,
    ::testing::Values(HoldCase{"a lock far beyond the end of the database", "Datos2025.mdb",
                               "10000000", "1", jet::InUseEvidence::kLockOnDatabase},
                      HoldCase{"a user's lock in the lock file, the database not open",
                               "DATOS2025.LDB", "10000001", "1",
                               jet::InUseEvidence::kLockOnLockFile},
                      HoldCase{"the database open with Jet's share mode, no lock", "Datos2025.mdb",
                               "0", "0", jet::InUseEvidence::kOpenByProcess}),
    [](const auto& info) { return std::string("case") + std::to_string(info.index); });

// The other way round: while our guard is held, the Windows program cannot
// open the database (its open would break the guard's lease: Wine answers
// with a sharing violation), the guard knows it tried, and once it has let
// go of its lease the program still cannot lock it, so a suite program
// cannot start using it meanwhile.
TEST_F(WineTest, HeldGuardKeepsTheWindowsProgramsLockOut) {
  const fs::path database = base_ / "Datos2025.mdb";
  const Status created = jet::createDatabase(database, ";LANGID=0x0409;CP=1252");
  ASSERT_TRUE(created.ok()) << created.message();
  Result<jet::ExclusiveAccess> guard = jet::ExclusiveAccess::acquire(database);
  ASSERT_TRUE(guard.ok()) << guard.error().message();

  const QList<QByteArray> hold{"hold", windowsPathOf(database), "10000000", "1"};
  std::vector<ReportLine> report = Probe(hold, base_).finish();
  ASSERT_EQ(linesNamed(report, "hold").size(), 1u);
  // ERROR_SHARING_VIOLATION
  EXPECT_EQ(linesNamed(report, "hold")[0].fields, (std::vector<std::string>{"0", "open", "32"}));
  const Status alone = guard->stillExclusive();
  ASSERT_FALSE(alone.ok());
  ASSERT_NE(jet::inUseOf(alone), nullptr);
  EXPECT_EQ(jet::inUseOf(alone)->evidence, jet::InUseEvidence::kOpenedMeanwhile);

  report = Probe(hold, base_).finish();
  ASSERT_EQ(linesNamed(report, "hold").size(), 1u);
  // ERROR_LOCK_VIOLATION
  EXPECT_EQ(linesNamed(report, "hold")[0].fields, (std::vector<std::string>{"0", "lock", "33"}));
}

}  // namespace
}  // namespace kov
