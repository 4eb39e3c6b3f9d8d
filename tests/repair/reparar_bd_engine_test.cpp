// The repair dialog's run over the real engine (DaoMaintenance over the DAO
// facade) on the offscreen platform: real temporary prefixes, copies of the
// Jet fixtures named as the year's databases, and every database read back
// afterwards by kovmdb, the engine's check, mdbtools and mdb-reader.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "failing_winfs.h"
#include "faulty_file_system.h"
#include "generator.h"
#include "independent_readers.h"
#include "lock_holder.h"
#include "platform/clock/clock.h"
#include "platform/jet/check/check.h"
#include "platform/jet/fault_text.h"
#include "platform/jet/read/database.h"
#include "platform/jet/write/memory_file.h"
#include "platform/platform.h"
#include "platform/winfs/winfs.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "qstring_print.h"
#include "repair/database_maintenance.h"
#include "repair/reparar_bd.h"
#include "reparar_bd_controls.h"
#include "run_command.h"
#include "scripted_maintenance.h"
#include "scripted_message_boxes.h"
#include "requirements.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

using Op = test::FaultyFileSystem::Op;

// An error box's text is kErrorHead + description + kErrorTail, as the error test checks.
const QString kFinal = QStringLiteral("FINAL DEL PROCESO DE REPARACIÓN.");
const QString kErrorHead = QStringLiteral("Se ha detectado el siguiente error:\r\n\r\n");
const QString kErrorTail =
    QStringLiteral("\r\n\r\nProceso: Reparar Bases de Datos: ProcesoReparacion");

// A clock whose pauses take no time: they let the events run and move it on.
class QuickClock final : public Clock {
 public:
  // 36000 seconds since midnight is 10:00.
  double now = 36000;
  double secondsSinceMidnight() const override { return now; }
  // A pause adds its length to the clock and runs pending events, so the dialog still repaints and
  // handles input while the pause costs no real time.
  void wait(double seconds) override {
    now += seconds;
    processEvents();
  }
};

// What the readers make of a database.
struct Reading {
  std::string dump;  // kovmdb dump --json
  // mdbtools and mdb-reader, when installed
  std::string schema;
  std::map<std::string, std::vector<std::string>> exports;  // mdb-export, lines sorted
  QJsonValue userTables;
  QJsonValue password;

  // The defaulted == compares every field. With no readers installed, the optional fields stay
  // empty on both sides, so the dump alone decides.
  friend bool operator==(const Reading&, const Reading&) = default;
};

// Always takes the kovmdb dump; schema, exports and mdb-reader's view are filled in only when the
// readers are available.
Reading readingOf(const fs::path& file) {
  Reading r;
  const auto dump = test::runCommand({KOVMDB_PATH, "dump", "--json", file.string()});
  EXPECT_EQ(dump.exitCode, 0) << file << dump.output;
  r.dump = dump.output;
  if (!test::available(test::missingReaders())) return r;
  r.schema = test::runCommand({"mdb-schema", file.string()}).output;
  // The table names for mdb-export come from the engine's own catalog; if the engine cannot open
  // the file, `exports` stays empty.
  auto db = jet::Database::open(file);
  if (db.ok()) {
    for (const jet::CatalogEntry* t : (*db)->tables())
      r.exports[t->name] = test::sortedLines(test::runCommand({"mdb-export", file.string(), t->name}).output);
  }
  const QJsonObject read = test::readWithMdbReader(file);
  EXPECT_FALSE(read.contains("error")) << file << read["error"].toString().toStdString();
  r.userTables = read["userTables"];
  r.password = read["password"];
  return r;
}

// The engine's check finds nothing.
void expectClean(const fs::path& file) {
  // ASSERT in a void helper only leaves this helper; the calling test goes on.
  auto report = jet::checkDatabase(file);
  ASSERT_TRUE(report.ok()) << file;
  for (const auto& f : report->findings)
    ADD_FAILURE() << file << ": " << jet::describeFault(f, report->tableNames);
}

// Makes the definition of table `table` claim 40 bytes: damage the repair
// refuses to guess about.
void truncateDefinition(const fs::path& file, const std::string& table) {
  // Offset 0 means the table was not found: a found table gives at least 8.
  std::uint64_t offset = 0;
  {
    auto db = jet::Database::open(file);
    ASSERT_TRUE(db.ok());
    for (const jet::CatalogEntry* t : (*db)->tables())
      if (t->name == table)
        offset = std::uint64_t{t->tablePage()} * (*db)->header().pageSize + 8;
  }
  ASSERT_NE(offset, 0u);
  // The database opened above is closed at the end of its block, before the file is opened for
  // writing.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  // 40 as a little-endian 32-bit value.
  const char length[4] = {40, 0, 0, 0};
  f.write(length, 4);
}

class RepararBDEngineTest : public ::testing::Test {
 protected:
  // Order matters: fs_ is built from makePrefix, which uses prefix_ and driveD_. Those two are
  // declared before fs_, so they already exist when fs_ is built.
  RepararBDEngineTest()
      : fs_(makePrefix()),
        chooser_(fs_),
        real_(prefix_.path(), PlatformOverrides{.messageBoxes = &boxes_,
                                                .mousePointer = &pointer_,
                                                .clock = &clock_,
                                                .fs = &fs_,
                                                .folderChooser = &chooser_}),
        dao_(real_.platform()),
        maintenance_(dao_) {}

  // Skips the test when the Jet fixtures are missing.
  void SetUp() override {
    KOV_REQUIRE(test::missingJetFixtures());
  }
  // The dialog is destroyed first, and then objects posted for deletion are deleted, before the
  // members it used go away.
  void TearDown() override {
    dialog_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Maps drive D: of the prefix onto the temporary folder driveD_.
  fs::path makePrefix() {
    prefix_.addDrive('d', driveD_.path());
    return prefix_.path();
  }
  fs::path c() const { return prefix_.driveC(); }
  fs::path d() const { return driveD_.path(); }

  // KOV.Ini with the partition and, when given, the database password.
  void writeSettings(const std::optional<std::string>& password) {
    // PathDatos is the partition the dialog shows by default.
    std::string ini = "[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n";
    if (password) ini += "ClaveBD=" + *password + "\r\n";
    test::writeFile(c() / "windows" / "KOV.Ini", ini);
  }

  // A copy of fixture `fixture` as `folder`/`name`.
  fs::path put(const fs::path& folder, const std::string& name, const std::string& fixture) {
    fs::create_directories(folder);
    const fs::path file = folder / name;
    // Overwriting lets a loop row put the same name again without failing.
    fs::copy_file(test::sharedDir() / "fixtures" / "jet" / fixture, file,
                  fs::copy_options::overwrite_existing);
    // 0644 keeps the copy writable whatever the fixture's mode is; the full-run test checks that
    // this mode survives the replacement.
    fs::permissions(file, fs::perms(0644));
    return file;
  }

  // Opens the dialog over `maintenance` and confirms a run over `partition`
  // with `ticks`; returns when the run has ended.
  void run(DatabaseMaintenance& maintenance, const QString& partition, std::array<bool, 4> ticks) {
    // Each run builds a new dialog; assigning to dialog_ destroys the previous one.
    dialog_ = std::make_unique<RepararBD>(real_.platform(), nullptr, &maintenance);
    dialog_->show();
    dialog_->activateWindow();
    // Waits until the window is active, so the click below reaches the button.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    test::cmp(*dialog_)->setText(partition);
    for (int i = 0; i < 4; ++i) test::cCh(*dialog_, i)->setChecked(ticks[i]);
    // The Yes has to be queued before the click, because the confirmation box is asked for inside
    // it.
    boxes_.enqueue(kAnswerYes);
    QTest::mouseClick(test::cmOp(*dialog_, 1), Qt::LeftButton);
  }

  // The texts come in the order the boxes were shown; index 1 is the box that ends the run.
  QStringList boxTexts() const {
    QStringList texts;
    for (const auto& b : boxes_.boxes()) texts << b.text;
    return texts;
  }

  // Entries of `folder` other than `expected` (scratch and temporary files).
  static QStringList extraEntries(const fs::path& folder, const std::vector<std::string>& expected) {
    QStringList extra;
    // Only the folder's own entries are listed; subfolders are not searched.
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end())
        extra << QString::fromStdString(name);
    }
    return extra;
  }

  // cwd_ is declared first, so it is destroyed last and restores the working directory after
  // everything else is gone.
  test::WorkingDirectoryGuard cwd_;
  test::TempPrefix prefix_;
  test::TempDir driveD_;
  FailingWinFs fs_;
  ScriptedMessageBoxes boxes_;
  MousePointer pointer_;
  QuickClock clock_;
  test::ScriptedFolderChooser chooser_;
  RealPlatform real_;
  DaoMaintenance dao_;
  // Passes the calls on to dao_ and records each one, which lets the tests check their order and
  // hook into them.
  test::ObservedMaintenance maintenance_;
  std::unique_ptr<RepararBD> dialog_;
};

TEST_F(RepararBDEngineTest, FullRunCompactsEachDatabaseToOneThatReadsTheSame) {
  struct Database {
    const char* name;
    const char* fixture;
  };
  const struct {
    const char* label;
    char drive;
    const char* partition;
    std::optional<std::string> password;  // ClaveBD
    std::array<bool, 4> ticks;            // HOX, ZUM, YOL, VOQ
    std::vector<Database> databases;
    std::vector<std::string> processed;   // in order
  } rows[] = {
      {"data on C:, the suite's password set to the fixture's",
       'C',
       "c:\\kov\\datos",
       "password",
       {true, true, true, true},
       {{"GEN25.MDB", "reader-V2003-no-password.mdb"},
        {"HOX25.MDB", "jackcess-delTestV1997.mdb"},
        {"YOL25.MDB", "reader-V2000-with-password.mdb"},
        {"VOQ25.MDB", "jackcess-indexTestV2000.mdb"}},
       {"GEN25", "HOX25", "YOL25", "VOQ25"}},  // ZUM25 missing: skipped
      {"data on D:, HOX25 not ticked",
       'D',
       "D:\\Datos\\",
       std::nullopt,
       {false, true, false, false},
       {{"GEN25.MDB", "jackcess-overflowTestV2000.mdb"},
        {"HOX25.MDB", "reader-V1997-test.mdb"},
        {"ZUM25.MDB", "jackcess-delTestV2000.mdb"}},
       {"GEN25", "ZUM25"}},
  };
  // Each row uses its own drive, partition text, settings and ticks. The same fixture members
  // carry on across rows.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // Clearing the boxes makes index 1 this row's end box.
    boxes_.clear();
    const fs::path root = r.drive == 'C' ? c() : d();
    const fs::path folder = root / (r.drive == 'C' ? "Kov/Datos" : "Datos");
    writeSettings(r.password);
    std::map<std::string, std::pair<std::string, Reading>> before;
    std::vector<std::string> names;
    for (const auto& db : r.databases) {
      const fs::path file = put(folder, db.name, db.fixture);
      before[db.name] = {test::readFile(file), readingOf(file)};
      names.push_back(db.name);
    }
    // leftovers of a failed run at the root of the drive
    test::writeFile(root / "MDB1.MDB", "resto");
    test::writeFile(root / "mdb2.cpy", "resto");
    QStringList progress;
    // Records the progress label as it stands at each engine call, or "(oculto)" if it is hidden.
    maintenance_.observe = [&](const QString&) {
      QLabel* message = test::lbMsg(*dialog_);
      progress << (message->isVisible() ? message->text() : QStringLiteral("(oculto)"));
    };
    // maintenance_ keeps its calls across rows, so taking mid(callsBefore) leaves just this row's
    // calls.
    const int callsBefore = static_cast<int>(maintenance_.calls().size());

    run(maintenance_, r.partition, r.ticks);

    // The partition as typed is normalised; for example, "c:\kov\datos" is expected as
    // "C:\KOV\DATOS\".
    const QString partition =
        r.drive == 'C' ? QStringLiteral("C:\\KOV\\DATOS\\") : QStringLiteral("D:\\DATOS\\");
    QStringList calls, texts;
    // Each processed database makes three calls, for example "repair C:\KOV\DATOS\GEN25.MDB", then
    // a compaction into \Mdb1.MDB, then "replace \MDB1.MDB C:\KOV\DATOS\GEN25.MDB". The label
    // reads "Compactando" for both the compaction and the replacement.
    for (const std::string& name : r.processed) {
      const QString path = partition + QString::fromStdString(name) + ".MDB";
      calls << "repair " + path << "compact " + path + " \\Mdb1.MDB pwd"
            << "replace \\MDB1.MDB " + path;
      texts << "Analizando ...     " + path << "Compactando ... " + path
            << "Compactando ... " + path;
    }
    EXPECT_EQ(maintenance_.calls().mid(callsBefore), calls);
    EXPECT_EQ(progress, texts);
    EXPECT_EQ(boxTexts().value(1), kFinal);
    EXPECT_FALSE(test::lbMsg(*dialog_)->isVisible());
    EXPECT_EQ(pointer_.value(), kPointerDefault);
    // After the run the current drive is the row's drive.
    EXPECT_EQ(fs_.currentDrive(), QChar(r.drive));
    EXPECT_EQ(extraEntries(root, {"Kov", "Datos", "windows"}), QStringList());
    EXPECT_EQ(extraEntries(folder, names), QStringList());
    for (const auto& db : r.databases) {
      SCOPED_TRACE(db.name);
      const fs::path file = folder / db.name;
      const std::string name = fs::path(db.name).stem().string();
      // A database that was not ticked or processed must keep its exact bytes.
      if (std::find(r.processed.begin(), r.processed.end(), name) == r.processed.end()) {
        EXPECT_EQ(test::readFile(file), before[db.name].first);
        continue;
      }
      // A processed database must read the same to every reader, pass the engine's check, be no
      // larger and keep mode 0644.
      EXPECT_EQ(readingOf(file), before[db.name].second);
      expectClean(file);
      EXPECT_LE(fs::file_size(file), before[db.name].first.size());
      EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
    }
    maintenance_.observe = nullptr;
    dialog_.reset();
    // Removing the folder gives the next row a clean start.
    fs::remove_all(folder);
  }
}

TEST_F(RepararBDEngineTest, AnErrorStopsTheRunAndLeavesTheRestUntouched) {
  const fs::path datos = c() / "Datos";
  enum Kind { kDamaged, kPassword, kHeldOpen, kOpenedBeforeReplacing, kWrittenBeforeReplacing };
  const struct {
    const char* label;
    Kind kind;
    // Only the damage row has an empty description; its text is checked for a mention of Table1
    // instead.
    QString description;  // empty: checked below
  } rows[] = {
      {"damage the repair does not mend", kDamaged, {}},
      {"a password other than the suite's", kPassword, "No es una contraseña válida."},
      {"held open with a record lock", kHeldOpen,
       "No se puede usar 'C:\\DATOS\\HOX25.MDB'; el archivo ya está en uso."},
      {"opened by another program before its replacement", kOpenedBeforeReplacing,
       "No se puede usar 'C:\\DATOS\\HOX25.MDB'; el archivo ya está en uso."},
      // the write is not in the compacted copy: the database keeps it
      {"written by another program after its compaction", kWrittenBeforeReplacing,
       "La base de datos 'C:\\DATOS\\HOX25.MDB' ha cambiado desde que se compactó; no se ha "
       "sustituido por la copia compactada."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    boxes_.clear();
    writeSettings(std::nullopt);
    // GEN25 is healthy and is processed before HOX25; only HOX25 is made to fail.
    const fs::path gen = put(datos, "GEN25.MDB", "jackcess-delTestV2000.mdb");
    const Reading genBefore = readingOf(gen);
    const fs::path hox = put(datos, "HOX25.MDB",
                             r.kind == kPassword ? "reader-V2000-with-password.mdb"
                                                 : "reader-V2003-no-password.mdb");
    if (r.kind == kDamaged) truncateDefinition(hox, "Table1");
    std::map<std::string, std::string> bytes;
    // ZUM25 and YOL25 come after HOX25, so the failure must stop the run before it touches them.
    for (const char* name : {"ZUM25.MDB", "YOL25.MDB"})
      bytes[name] = test::readFile(put(datos, name, "jackcess-indexTestV1997.mdb"));
    bytes["HOX25.MDB"] = test::readFile(hox);

    std::optional<test::Holder> holder;
    // The holder keeps a one-byte write lock on HOX25 for the whole run.
    if (r.kind == kHeldOpen) holder.emplace(hox, F_WRLCK, 0x10000000, 1);
    maintenance_.observe = [&](const QString& call) {
      // The read lock is taken just as the replacement of HOX25 is called, after its compaction
      // has finished.
      if (r.kind == kOpenedBeforeReplacing && call.startsWith("replace") &&
          call.endsWith("HOX25.MDB"))
        holder.emplace(hox, F_RDLCK, 0, 0);
      if (r.kind == kWrittenBeforeReplacing && call.startsWith("replace") &&
          call.endsWith("HOX25.MDB")) {
        // XOR-ing the last byte with 0x5a always changes it, so the database no longer matches
        // what was compacted. Updating `bytes` makes the test expect this written content to stay.
        std::fstream in_place(hox, std::ios::in | std::ios::out | std::ios::binary);
        in_place.seekg(-1, std::ios::end);
        const char last = static_cast<char>(in_place.get());
        in_place.seekp(-1, std::ios::end);
        in_place.put(static_cast<char>(last ^ 0x5a));
        in_place.close();
        bytes["HOX25.MDB"] = test::readFile(hox);
      }
    };
    run(maintenance_, "C:\\Datos", {true, true, true, true});
    // Releasing the lock before the checks lets the readers open HOX25.
    holder.reset();
    maintenance_.observe = nullptr;

    // There are exactly two boxes: the confirmation and the error.
    ASSERT_EQ(boxes_.boxes().size(), 2);
    const QString shown = boxes_.boxes()[1].text;
    if (r.description.isEmpty()) {
      EXPECT_TRUE(shown.startsWith(kErrorHead) && shown.contains("Table1")) << shown.toStdString();
      EXPECT_TRUE(shown.endsWith(kErrorTail));
    } else {
      EXPECT_EQ(shown, kErrorHead + r.description + kErrorTail);
    }
    EXPECT_FALSE(test::lbMsg(*dialog_)->isVisible());
    EXPECT_EQ(pointer_.value(), kPointerDefault);
    for (const QString& call : maintenance_.calls()) {
      EXPECT_FALSE(call.contains("ZUM25") || call.contains("YOL25")) << call.toStdString();
    }
    for (const auto& [name, content] : bytes) EXPECT_EQ(test::readFile(datos / name), content) << name;
    // GEN25 was done before the error and must read as it did before.
    EXPECT_EQ(readingOf(gen), genBefore);  // the database before it was done
    expectClean(gen);
    // Neither the failed database nor the finished one may leave a scratch file in the folder.
    EXPECT_EQ(extraEntries(datos, {"GEN25.MDB", "HOX25.MDB", "ZUM25.MDB", "YOL25.MDB"}),
              QStringList());
    dialog_.reset();
    fs::remove_all(datos);
  }
}

TEST_F(RepararBDEngineTest, AFailureAtEachFileStepLeavesEveryDatabaseAsItWasOrCompacted) {
  const fs::path datos = c() / "Datos";
  writeSettings(std::nullopt);
  struct Original {
    std::string bytes;
    Reading reading;
  };
  std::map<std::string, Original> originals;
  // GEN25 has a torn last page, so that its repair writes a mended copy.
  auto prepare = [&] {
    fs::remove_all(datos);
    for (const fs::path& scratch : {c() / "MDB1.MDB", c() / "MDB2.CPY", c() / "Mdb1.MDB"})
      fs::remove(scratch);
    const fs::path gen = put(datos, "GEN25.MDB", "jackcess-indexTestV2000.mdb");
    { std::ofstream(gen, std::ios::binary | std::ios::app) << std::string(100, '\0'); }
    put(datos, "HOX25.MDB", "jackcess-delTestV1997.mdb");
  };
  prepare();
  // The originals are taken once; each later prepare recreates the same bytes.
  for (const char* name : {"GEN25.MDB", "HOX25.MDB"}) {
    const fs::path file = datos / name;
    originals[name] = {test::readFile(file), readingOf(file)};
  }

  // A run with nothing failing counts the engine's file operations.
  std::map<Op, int> counts;
  {
    // Nothing is armed to fail, so this file system only counts operations.
    test::FaultyFileSystem files;
    DaoMaintenance dao(real_.platform(), &files);
    // With only box 0 ticked, the run goes over GEN25 and HOX25.
    run(dao, "C:\\Datos", {true, false, false, false});
    ASSERT_EQ(boxTexts().value(1), kFinal);
    for (Op op : {Op::kCreate, Op::kWrite, Op::kSync, Op::kClose, Op::kRenameNew, Op::kRename,
                  Op::kRemove, Op::kSyncDirectory})
      counts[op] = files.count(op);
    // repair, compaction and replacement each write a file per database
    // but HOX25, which needs no repair
    EXPECT_GE(counts[Op::kCreate], 5);
  }

  struct Case {
    std::string label;
    std::optional<std::pair<Op, int>> engine;  // the engine's n-th operation of a kind
    int copy = 0;                              // else the n-th copy to "\MDB2.CPY"
  };
  std::vector<Case> cases;
  // The index into opNames is the Op value, so these names must follow Op's enumerator order.
  const char* opNames[] = {"create", "write", "sync", "close", "renameNew", "rename", "remove",
                           "syncDirectory"};
  // Makes one case for each operation done; for example, counts[kSync] of 4 gives "sync #0" to
  // "sync #3".
  for (const auto& [op, count] : counts)
    for (int n = 0; n < count; ++n)
      cases.push_back({std::string(opNames[static_cast<int>(op)]) + " #" + std::to_string(n),
                       std::pair(op, n)});
  // The copy counter starts at 1: the first copy belongs to GEN25 and the second to HOX25.
  cases.push_back({"copy to \\MDB2.CPY of GEN25", std::nullopt, 1});
  cases.push_back({"copy to \\MDB2.CPY of HOX25", std::nullopt, 2});

  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    prepare();
    boxes_.clear();
    test::FaultyFileSystem files;
    if (k.engine) files.failAt(k.engine->first, k.engine->second);
    if (k.copy) fs_.failNth(FailingWinFs::Operation::kCopyFile, k.copy, kErrPermissionDenied);
    DaoMaintenance dao(real_.platform(), &files);
    test::ObservedMaintenance observed(dao);
    run(observed, "C:\\Datos", {true, false, false, false});
    // Setting the count to 1 << 30, which is 1,073,741,824, leaves it unreached for the following
    // cases.
    fs_.failNth(FailingWinFs::Operation::kCopyFile, 1 << 30);  // disarmed

    ASSERT_EQ(boxes_.boxes().size(), 2);
    EXPECT_TRUE(boxes_.boxes()[1].text.startsWith(kErrorHead));
    EXPECT_TRUE(boxes_.boxes()[1].text.endsWith(kErrorTail));
    if (k.engine) {
      // Checks that the planned failure really happened, so the case did test something.
      EXPECT_TRUE(files.fired());
    }
    // HOX25 counts as reached if any call recorded in this case names it.
    const bool hoxReached = observed.calls().join(u' ').contains("HOX25");
    for (const auto& [name, original] : originals) {
      SCOPED_TRACE(name);
      const fs::path file = datos / name;
      const std::string now = test::readFile(file);
      if (name == "HOX25.MDB" && !hoxReached) {
        EXPECT_EQ(now, original.bytes);
      }
      // A database whose bytes changed must be its compacted form: it reads the same as before and
      // the engine's check finds nothing.
      if (now == original.bytes) continue;
      EXPECT_EQ(readingOf(file), original.reading);
      expectClean(file);
    }
    EXPECT_EQ(extraEntries(datos, {"GEN25.MDB", "HOX25.MDB"}), QStringList());
    dialog_.reset();
  }
}

TEST_F(RepararBDEngineTest, LongCompactionKeepsTheDialogPainted) {
  writeSettings(std::nullopt);
  const fs::path datos = c() / "Datos";
  fs::create_directories(datos);
  {
    jetgen::Options options;
    // 4 << 20 is 4,194,304 bytes, with a fifth of it deleted, so the compaction has work to do.
    options.targetBytes = 4 << 20;
    options.deletedShare = 0.2;
    options.password = "tolku";  // the suite's own
    jet::MemoryFile file;
    ASSERT_TRUE(jetgen::generate(file, options).ok());
    std::ofstream(datos / "GEN25.MDB", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes().data()),
               static_cast<std::streamsize>(file.bytes().size()));
  }
  const Reading before = readingOf(datos / "GEN25.MDB");

  // In the compaction: once the label is marked for repainting, the engine
  // goes on slowly until it has been painted (or a second has passed).
  int compactionProgress = 0;
  bool paintedDuringCompaction = false;
  std::optional<std::chrono::steady_clock::time_point> marked;
  struct PaintWatch : QObject {
    std::function<void()> onPaint;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && onPaint) onPaint();
      return false;
    }
  } watch;
  // A paint only counts if it comes after the label was marked and inside a compaction call.
  watch.onPaint = [&] {
    if (marked && maintenance_.inCall() && maintenance_.lastCall().startsWith("compact"))
      paintedDuringCompaction = true;
  };
  // At the first compaction progress, the filter is installed on the label and a repaint is
  // requested. Later progress sleeps 5 ms at a time until the paint arrives or a second passes.
  // The paint can only arrive during the call if the engine lets events run.
  maintenance_.onProgress = [&] {
    if (!maintenance_.lastCall().startsWith("compact")) return;
    ++compactionProgress;
    if (!marked) {
      test::lbMsg(*dialog_)->installEventFilter(&watch);
      test::lbMsg(*dialog_)->update();
      marked = std::chrono::steady_clock::now();
    } else if (!paintedDuringCompaction &&
               std::chrono::steady_clock::now() - *marked < std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  run(maintenance_, "C:\\Datos", {true, true, true, true});
  maintenance_.onProgress = nullptr;

  EXPECT_EQ(boxTexts().value(1), kFinal);
  // More than one progress call means the waiting branch had a chance to run.
  EXPECT_GT(compactionProgress, 1);
  EXPECT_TRUE(paintedDuringCompaction);
  // The compacted database must read the same as the generated one.
  EXPECT_EQ(readingOf(datos / "GEN25.MDB"), before);
}

TEST_F(RepararBDEngineTest, ReplacementPutsTheWholeFileInPlaceOrNothing) {
  const fs::path datos = c() / "Datos";
  enum Setup { kPlain, kNoCompacted, kNoDatabase, kReadOnly };
  const struct {
    const char* label;
    Setup setup;
    // The runtime error number expected from replace.
    int number;  // 0: replaced
  } rows[] = {
      {"replaced, the database's mode kept", kPlain, 0},
      {"no compacted file", kNoCompacted, 53},
      {"no database", kNoDatabase, 53},
      {"read-only database", kReadOnly, 75},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    fs::remove_all(datos);
    // The compacted file is written first and then removed again for the row that needs it
    // missing.
    test::writeFile(c() / "MDB1.MDB", "nuevo contenido");
    if (r.setup == kNoCompacted) fs::remove(c() / "MDB1.MDB");
    // Mode 0640 differs from the default 0644, so keeping the mode can be seen in the check.
    if (r.setup != kNoDatabase) test::writeFile(datos / "GEN25.MDB", "antiguo", fs::perms(0640));
    // The read-only row is skipped where the file system cannot keep the attribute.
    if (r.setup == kReadOnly && !test::setDosAttributes(datos / "GEN25.MDB", kAttrReadOnly))
      continue;  // the file system keeps no DOS attributes
    // Calls the engine directly, without the dialog, from C:\MDB1.MDB onto Datos\GEN25.MDB.
    const Status s = dao_.replace("C:\\MDB1.MDB", "C:\\Datos\\GEN25.MDB");
    EXPECT_EQ(s.runtimeError(), r.number) << s.message();
    if (r.setup != kNoDatabase) {
      // On any error the database keeps its old content in full; on success it has the new content
      // in full.
      EXPECT_EQ(test::readFile(datos / "GEN25.MDB"), r.number ? "antiguo" : "nuevo contenido");
    }
    if (r.setup == kPlain) {
      EXPECT_EQ(fs::status(datos / "GEN25.MDB").permissions(), fs::perms(0640));
      // The compacted source file stays where it was after a successful replacement.
      EXPECT_EQ(test::readFile(c() / "MDB1.MDB"), "nuevo contenido");  // the source stays
    }
    if (r.setup != kNoDatabase) {
      // The replacement leaves no temporary file beside the database.
      EXPECT_EQ(extraEntries(datos, {"GEN25.MDB"}), QStringList());
    }
  }
}

}  // namespace
}  // namespace kov
