// The database component check in temporary prefixes with real files and
// the real engine: the passing path, repeated checks, and each way it fails,
// with the notice answered while it is shown modally.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "find_control.h"
#include "launcher/addresses.h"
#include "launcher/comprobar_run_time.h"
#include "launcher/run_time_info.h"
#include "platform/dao/db_engine.h"
#include "platform/ado/de_zum.h"
#include "platform/platform.h"
#include "platform/shell/shell.h"
#include "platform/ui/message_boxes.h"
#include "platform/winfs/winfs.h"
#include "qstring_print.h"
#include "recording_shell.h"
#include "scripted_message_boxes.h"
#include "test_env.h"
#include "unprivileged.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

// The LbError texts of the database step and of the data environment step.
const QString kDaoFailure = QStringLiteral("No se puede trabajar con bases de datos.");
const QString kAdoFailure = QStringLiteral("No se puede realizar un 'ConnectionString'.");

// Creations and deletions of one name in a folder, read with inotify (the
// engine's own temporary siblings are left out; a file renamed into the name
// counts as created).
class FolderEvents {
 public:
  // Events queue from the moment the watch is added, so the reader must be built before the check
  // runs; non-blocking reads end the loop in read() once the queue is empty.
  explicit FolderEvents(const fs::path& folder, std::string name = "kov.mdb") : name_(name) {
    fd_ = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
  }
  ~FolderEvents() { close(fd_); }
  // "+kov.mdb" for a creation, "-kov.mdb" for a deletion, in order.
  std::vector<std::string> read() const {
    std::vector<std::string> out;
    // The buffer is aligned for inotify_event so records can be read in place.
    alignas(inotify_event) char buf[4096];
    // Reads until no bytes remain; with IN_NONBLOCK an empty queue returns -1 and ends the loop.
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        // Only events carrying a name equal to the watched one count, which leaves out the
        // engine's temporary siblings.
        if (e->len > 0 && name_ == e->name) {
          out.push_back(std::string(e->mask & (IN_CREATE | IN_MOVED_TO) ? "+" : "-") + e->name);
        }
        // Each record is the fixed header followed by len bytes of name and padding.
        p += sizeof(inotify_event) + e->len;
      }
    }
    return out;
  }

 private:
  std::string name_;
  int fd_;
};

// What the notice showed, and how the test closed it.
struct NoticeSeen {
  int shown = 0;
  // Starts true, so a notice that was never seen fails the check that it opened with LbError
  // hidden.
  bool errorVisibleAtOpen = true;
  bool errorVisibleAfterF1 = false;
  QString errorText;  // LbError after F1
};

// How the answerer closes the notice: Escape, the close box, or a click on one of two link labels.
enum class CloseBy { kEscape, kCloseBox, kLink0, kLink1 };

// Answers the modal notice while the check waits in it: once the notice is
// active, F1, read LbError, then close it as asked.
class NoticeAnswerer : public QObject {
 public:
  // Polls every 5 ms; built before the check so its timer fires inside the notice's own event
  // loop.
  NoticeAnswerer(NoticeSeen& seen, CloseBy how) : seen_(seen), how_(how) {
    connect(&timer_, &QTimer::timeout, this, &NoticeAnswerer::poll);
    timer_.start(5);
  }

 private:
  void poll() {
    // Only a RunTimeInfo that is the active modal widget is answered.
    auto* notice = qobject_cast<RunTimeInfo*>(QApplication::activeModalWidget());
    if (!notice || !notice->isActiveWindow()) {
      // 400 waits at 5 ms is about two seconds of a notice shown but not active before it is
      // closed anyway.
      if (notice && ++waits_ > 400) notice->close();  // never hang a test run
      return;
    }
    waits_ = 0;
    ++seen_.shown;
    // With no LbError the notice is closed at once so the check returns; it still counts as shown.
    QLabel* error = test::control<QLabel>(*notice, QStringLiteral("LbError"));
    if (!error) {
      notice->close();
      return;
    }
    // Read before F1, to check that LbError starts hidden and F1 reveals it.
    seen_.errorVisibleAtOpen = error->isVisible();
    QTest::keyClick(notice, Qt::Key_F1);
    seen_.errorVisibleAfterF1 = error->isVisible();
    seen_.errorText = error->text();
    auto clickLink = [notice](int index) {
      QTest::mouseClick(test::control<QLabel>(*notice, QStringLiteral("lbWeb(%1)").arg(index)),
                        Qt::LeftButton);
    };
    switch (how_) {
      case CloseBy::kEscape: QTest::keyClick(notice, Qt::Key_Escape); break;
      case CloseBy::kCloseBox: notice->close(); break;
      case CloseBy::kLink0: clickLink(0); break;
      case CloseBy::kLink1: clickLink(1); break;
    }
  }

  NoticeSeen& seen_;
  CloseBy how_;
  QTimer timer_;
  int waits_ = 0;
};

// deZum as declared, but with ConGen found open.
Result<std::unique_ptr<ado::DataEnvironment>> deZumWithConGenOpen(const QString& password) {
  Result<std::unique_ptr<ado::DataEnvironment>> declared =
      ado::declaredEnvironment(QString::fromLatin1(ado::kDeZumDeclaration), password);
  if (!declared.ok()) return declared;
  const ado::DataEnvironment& d = **declared;
  std::vector<std::unique_ptr<ado::Connection>> connections;
  for (const auto& c : d.connections()) {
    connections.push_back(std::make_unique<ado::Connection>(
        c->name(), c->connectionString(),
        c->name() == u"ConGen" ? ado::kAdStateOpen : ado::kAdStateClosed));
  }
  return std::make_unique<ado::DataEnvironment>(d.name(), d.className(), std::move(connections),
                                                d.commands());
}

class ComprobarRunTimeTest : public ::testing::Test {
 protected:
  // deZum_ is created first with a factory that reads declaration_ only when the environment is
  // created, so a test may change declaration_ beforehand; platform_ is a copy of the real
  // platform whose dao points at engine_, a DBEngine over the same file system.
  ComprobarRunTimeTest()
      : deZum_(std::in_place, [this](const QString& password) {
          return ado::declaredEnvironment(declaration_, password);
        }),
        real_(prefix_.path(), PlatformOverrides{.messageBoxes = &boxes_,
                                                .shell = &shell_,
                                                .deZum = &*deZum_}),
        engine_(real_.fs()),
        platform_(real_.platform()) {
    platform_.dao = &engine_;  // the real engine over the same Windows namespace
  }

  void SetUp() override {
    fs::create_directories(work());
    // The check creates kov.mdb relative to the current directory, C:\TRABAJO.
    ASSERT_TRUE(real_.fs().changeDrive(QStringLiteral("C:")).ok());
    ASSERT_TRUE(real_.fs().changeDirectory(QStringLiteral("C:\\TRABAJO")).ok());
  }
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  }

  Platform& platform() { return platform_; }

  // Runs the check, answering a notice by `how`.
  qint16 check(NoticeSeen& seen, CloseBy how = CloseBy::kEscape, Platform* p = nullptr) {
    // The answerer lives exactly as long as the check, so it answers only notices shown by this
    // call.
    NoticeAnswerer answerer(seen, how);
    return ComprobarRunTime(p ? *p : platform(), nullptr);
  }

  // A new deZum, not yet created, over `declaration_`.
  void resetDeZum() {
    // Replaces the environment, so existing() is null until the next check creates it.
    deZum_.emplace([this](const QString& password) {
      return ado::declaredEnvironment(declaration_, password);
    });
  }

  QString conGenString() const {
    ado::DataEnvironment* deZum = deZum_->existing();
    if (!deZum) return QStringLiteral("<no deZum>");
    // value() assumes ConGen exists; only tests whose deZum declares it call this.
    return deZum->connection(QStringLiteral("ConGen")).value()->connectionString();
  }

 public:  // for the arrangements of the case tables
  fs::path work() const { return prefix_.driveC() / "TRABAJO"; }
  fs::path scratch() const { return work() / "kov.mdb"; }
  test::TempPrefix prefix_;
  QString declaration_ = QString::fromLatin1(ado::kDeZumDeclaration);  // deZum's declaration

 protected:
  ScriptedMessageBoxes boxes_;
  RecordingShell shell_;
  // Optional so a test can emplace a DeZum with another factory.
  std::optional<ado::DeZum> deZum_;  // the platform's data environment
  RealPlatform real_;
  dao::DBEngine engine_;
  Platform platform_;
};

TEST_F(ComprobarRunTimeTest, PassesCreatingAndDeletingTheScratchDatabase) {
  ASSERT_NE(platform().dao, nullptr);
  FolderEvents events(work());
  NoticeSeen seen;
  // -1 is the passing result.
  EXPECT_EQ(check(seen), -1);
  EXPECT_EQ(seen.shown, 0);
  // Exactly one creation and one deletion of kov.mdb.
  EXPECT_EQ(events.read(), (std::vector<std::string>{"+kov.mdb", "-kov.mdb"}));
  EXPECT_FALSE(fs::exists(scratch()));
  // After passing, ConGen points at the scratch name relative to the current directory.
  EXPECT_EQ(conGenString(), "Data Source=.\\kov.mdb");
  EXPECT_EQ(deZum_->existing()->connection("ConGen").value()->state(), ado::kAdStateClosed);
  // the other connections keep their design-time strings
  EXPECT_TRUE(deZum_->existing()->connection("ConZum").value()->connectionString().startsWith(
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source="));
  EXPECT_TRUE(shell_.requests().empty());
}

TEST_F(ComprobarRunTimeTest, TwoChecksInARowBothPassOnTheSameConGen) {
  NoticeSeen seen;
  ASSERT_EQ(check(seen), -1);
  ado::DataEnvironment* first = deZum_->existing();
  ASSERT_NE(first, nullptr);
  // The second check reuses the environment created by the first rather than creating another.
  EXPECT_EQ(check(seen), -1);
  EXPECT_EQ(deZum_->existing(), first);
  EXPECT_EQ(conGenString(), "Data Source=.\\kov.mdb");
  EXPECT_EQ(seen.shown, 0);
  EXPECT_FALSE(fs::exists(scratch()));
}

TEST_F(ComprobarRunTimeTest, ScratchFileLeftByAnEarlierRunIsReplaced) {
  // A leftover file is deleted first, then created anew and deleted again.
  std::ofstream(scratch()) << "restos de otra ejecución";
  FolderEvents events(work());
  NoticeSeen seen;
  EXPECT_EQ(check(seen), -1);
  EXPECT_EQ(events.read(), (std::vector<std::string>{"-kov.mdb", "+kov.mdb", "-kov.mdb"}));
  EXPECT_FALSE(fs::exists(scratch()));
}

TEST_F(ComprobarRunTimeTest, ScratchNameIsRelativeToTheCurrentDirectory) {
  fs::create_directories(prefix_.driveC() / "OTRA");
  ASSERT_TRUE(real_.fs().changeDirectory(QStringLiteral("C:\\OTRA")).ok());
  // Watching C:\OTRA proves the scratch file follows the current directory.
  FolderEvents events(prefix_.driveC() / "OTRA");
  NoticeSeen seen;
  EXPECT_EQ(check(seen), -1);
  EXPECT_EQ(events.read(), (std::vector<std::string>{"+kov.mdb", "-kov.mdb"}));
}

// Each case arranges one failure and expects result 0, one notice with LbError hidden at open, the
// given LbError text after F1, whether kov.mdb is left, and no shell request or message box.
TEST_F(ComprobarRunTimeTest, EachFailingStepShowsItsTextAndStartsNothing) {
  const fs::path missing = prefix_.path() / "no-declaration.json";
  const struct {
    const char* name;
    std::function<void(ComprobarRunTimeTest&)> arrange;
    bool fileModesApply;  // run the check as a user whom modes stop
    QString text;         // LbError after F1
    bool scratchLeft;     // kov.mdb still there afterwards
  } cases[] = {
      {"current directory that may not be written",
       [](ComprobarRunTimeTest& t) { fs::permissions(t.work(), fs::perms(0555)); }, true,
       kDaoFailure, false},
      {"current directory removed after it was entered",
       [](ComprobarRunTimeTest& t) { fs::remove(t.work()); }, false, kDaoFailure, false},
      {"hidden kov.mdb is neither seen nor deleted",
       [](ComprobarRunTimeTest& t) {
         std::ofstream(t.scratch()) << "oculto";
         // DOS attribute 0x2 is hidden; the 3 is the length of the value "0x2".
         ASSERT_EQ(setxattr(t.scratch().c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
       },
       false, kDaoFailure, true},
      {"system kov.mdb is neither seen nor deleted",
       [](ComprobarRunTimeTest& t) {
         std::ofstream(t.scratch()) << "sistema";
         // DOS attribute 0x4 is system.
         ASSERT_EQ(setxattr(t.scratch().c_str(), "user.DOSATTRIB", "0x4", 3, 0), 0);
       },
       false, kDaoFailure, true},
      {"a folder named kov.mdb",
       [](ComprobarRunTimeTest& t) { fs::create_directory(t.scratch()); }, false, kDaoFailure,
       true},
      {"kov.mdb that cannot be deleted",
       [](ComprobarRunTimeTest& t) {
         std::ofstream(t.scratch()) << "fijo";
         fs::permissions(t.work(), fs::perms(0555));
       },
       true, QString(), true},
      {"data environment without ConGen",
       [](ComprobarRunTimeTest& t) {
         const fs::path declaration = t.prefix_.path() / "sin-congen.json";
         std::ofstream(declaration) << R"({"name": "deZum", "class": "DERuntime.DERuntime",
             "connections": [{"name": "ConZum", "provider": "P", "dataSource": "C:\\z.mdb"}],
             "commands": []})";
         // declaration_ now names a file whose environment has ConZum and no ConGen.
         t.declaration_ = QString::fromStdString(declaration.string());
       },
       false, kAdoFailure, false},
      {"data environment that cannot be created",
       [missing](ComprobarRunTimeTest& t) {
         // A path to a file that is never written.
         t.declaration_ = QString::fromStdString(missing.string());
       },
       false, kAdoFailure, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the default declaration, an uncreated deZum, an empty writable work
    // folder, and that folder entered again, since one case removes it.
    declaration_ = QString::fromLatin1(ado::kDeZumDeclaration);
    resetDeZum();
    fs::remove_all(work());
    fs::create_directories(work());
    ASSERT_TRUE(real_.fs().changeDirectory(QStringLiteral("C:\\TRABAJO")).ok());
    c.arrange(*this);
    // An ASSERT inside the lambda only leaves the lambda; this stops the case.
    ASSERT_FALSE(HasFatalFailure());
    const bool scratchBefore = fs::exists(scratch());

    NoticeSeen seen;
    qint16 result;
    {
      // The file modes apply only around the check itself.
      std::optional<test::FileModesApply> modes;
      if (c.fileModesApply) modes.emplace();
      result = check(seen);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.shown, 1);
    EXPECT_FALSE(seen.errorVisibleAtOpen);
    EXPECT_TRUE(seen.errorVisibleAfterF1);
    EXPECT_EQ(seen.errorText, c.text);
    EXPECT_EQ(fs::exists(scratch()), c.scratchLeft);
    // A left kov.mdb keeps its content: the check did not create an empty file over it.
    if (c.scratchLeft && scratchBefore) {
      EXPECT_TRUE(fs::is_directory(scratch()) || fs::file_size(scratch()) > 0);
    }
    std::error_code ec;
    // Gives write permission back, ignoring errors, so remove_all in the next case works.
    fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  EXPECT_TRUE(shell_.requests().empty());
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

TEST_F(ComprobarRunTimeTest, MissingEngineFailsTheDatabaseStep) {
  // A copy of the platform without a database engine.
  Platform noEngine = platform();
  noEngine.dao = nullptr;
  NoticeSeen seen;
  EXPECT_EQ(check(seen, CloseBy::kEscape, &noEngine), 0);
  EXPECT_EQ(seen.errorText, kDaoFailure);
  // deZum is never created, so the check stopped at the database step.
  EXPECT_EQ(deZum_->existing(), nullptr);  // the check stopped before deZum
}

TEST_F(ComprobarRunTimeTest, DataEnvironmentFailureDeletesTheScratchDatabase) {
  // A resource path that does not exist, so deZum cannot be created.
  declaration_ = QStringLiteral(":/no/such/declaration.json");
  FolderEvents events(work());
  NoticeSeen seen;
  EXPECT_EQ(check(seen), 0);
  EXPECT_EQ(seen.errorText, kAdoFailure);
  // kov.mdb was created by the database step and still deleted after the later failure.
  EXPECT_EQ(events.read(), (std::vector<std::string>{"+kov.mdb", "-kov.mdb"}));
  // a later check with the runtime back creates deZum and passes
  declaration_ = QString::fromLatin1(ado::kDeZumDeclaration);
  // The same declaration_ now lets a new deZum be created.
  EXPECT_EQ(check(seen), -1);
  EXPECT_EQ(conGenString(), "Data Source=.\\kov.mdb");
}

TEST_F(ComprobarRunTimeTest, ConGenFoundOpenFailsTheStringStepAndTheCleanUpClosesIt) {
  // The factory builds deZum with ConGen already open.
  deZum_.emplace(&deZumWithConGenOpen);  // ADO refuses a new string while it is open
  FolderEvents events(work());
  NoticeSeen seen;
  EXPECT_EQ(check(seen), 0);
  EXPECT_EQ(seen.errorText, kAdoFailure);
  ado::Connection* conGen = deZum_->existing()->connection("ConGen").value();
  EXPECT_EQ(conGen->state(), ado::kAdStateClosed);
  // The failed step left ConGen's design-time string in place instead of the relative one.
  EXPECT_TRUE(conGen->connectionString().startsWith("Provider=")) << "the string was kept";
  EXPECT_EQ(events.read(), (std::vector<std::string>{"+kov.mdb", "-kov.mdb"}));
  // The cleanup closed ConGen, so the next check passes and shows no second notice: shown stays at
  // one.
  EXPECT_EQ(check(seen), -1);
  EXPECT_EQ(seen.shown, 1);
}

TEST_F(ComprobarRunTimeTest, HowTheNoticeIsClosedDoesNotChangeTheResult) {
  const struct {
    const char* name;
    CloseBy how;
    QStringList opened;
  } cases[] = {
      {"Escape", CloseBy::kEscape, {}},
      {"close box", CloseBy::kCloseBox, {}},
      {"first link", CloseBy::kLink0, {kCustomerAreaUrl}},
      {"second link", CloseBy::kLink1, {kCustomerAreaUrl}},
  };
  Platform noEngine = platform();
  noEngine.dao = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so each case sees only its own shell requests.
    shell_ = RecordingShell();
    NoticeSeen seen;
    EXPECT_EQ(check(seen, c.how, &noEngine), 0);
    EXPECT_EQ(seen.shown, 1);
    // Both links open the customer area; Escape and the close box open nothing.
    EXPECT_EQ(shell_.targets(), c.opened);
    // The closed notice must be gone before the next case.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  }
}

}  // namespace
}  // namespace kov
