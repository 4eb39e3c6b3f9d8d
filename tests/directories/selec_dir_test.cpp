// The directory picker on the offscreen platform, over real temporary
// prefixes: its controls, the activation from its tag, typing in its box,
// clicks on the directory list, choosing drives (one whose target is
// missing), the file pattern, hidden and unreadable folders, and the ways
// it closes.
#define QTEST_QPA_MOUSE_HANDLING
#include "directories/selec_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "dialog_driver.h"
#include "directories/form_controls.h"
#include "directories/list_controls.h"
#include "platform/platform.h"
#include "platform/shell/shell.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/winfs/winfs.h"
#include "recording_mouse_pointer.h"
#include "recording_shell.h"
#include "scripted_message_boxes.h"
#include "test_env.h"
#include "unprivileged.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

// Converts a rectangle given in twips to pixels at 15 twips per pixel, truncating each value:
// (630, 825, 3795, 360) becomes (42, 55, 253, 24), so callers compare with a tolerance of one
// pixel.
QRect twipsRect(int left, int top, int width, int height) {
  return QRect(left / 15, top / 15, width / 15, height / 15);
}

// Each test gets its own temporary prefix with drive C holding KOV (with DATOS, Ayuda and three
// files) and TRABAJO, and a real platform whose message boxes, shell and mouse pointer only
// record, so the tests can read what the picker showed or asked for.
class SelecDirTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(prefix_.driveC() / "KOV" / "DATOS");
    fs::create_directories(prefix_.driveC() / "KOV" / "Ayuda");
    fs::create_directories(prefix_.driveC() / "TRABAJO");
    test::writeFile(prefix_.driveC() / "KOV" / "VOQ2025.EXE", "MZ");
    test::writeFile(prefix_.driveC() / "KOV" / "zum2025.exe", "MZ");
    test::writeFile(prefix_.driveC() / "KOV" / "leeme.txt", "x");
    // Only these three services are replaced; the file system stays the real one over the prefix,
    // so the picker lists the folders created above.
    PlatformOverrides overrides;
    overrides.messageBoxes = &boxes_;
    overrides.shell = &shell_;
    overrides.mousePointer = &pointer_;
    real_ = std::make_unique<RealPlatform>(prefix_.path(), overrides);
    // the process's current directory: C:\TRABAJO
    EXPECT_TRUE(fs().changeDrive(QStringLiteral("C:")).ok());
    // C:\TRABAJO is the fallback that the activation and drive tests expect whenever the tag or a
    // drive cannot be used.
    EXPECT_TRUE(fs().changeDirectory(QStringLiteral("C:\\TRABAJO")).ok());
    // A non-empty value, so each test can tell whether the picker emptied or set the shared
    // result.
    DirectorioSeleccionado = QStringLiteral("left over");
  }

  void TearDown() override {
    // The picker goes before the platform it was built over.
    picker_.reset();
    real_.reset();
    // Widgets deleted with deleteLater are still top-level until their deferred deletion runs,
    // which would make the check below fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a top-level window was left";
  }

  Platform& platform() { return real_->platform(); }
  WinFs& fs() { return real_->fs(); }

  // Loads the picker with `tag` (and a pattern), shows it and waits for its activation.
  SelecDir& open(const QString& tag, const QString& pattern = QString()) {
    // The hourglass is set before the picker exists so the activation test can see the picker turn
    // it back to the default pointer.
    platform().mousePointer.set(kPointerHourglass);
    picker_ = std::make_unique<SelecDir>(platform());
    picker_->setTag(tag);
    if (!pattern.isEmpty()) picker_->setPattern(pattern);
    picker_->show();
    picker_->activateWindow();
    // The picker's activation handler, which fills the lists, runs only once the window is active;
    // every check after open() relies on that.
    EXPECT_TRUE(QTest::qWaitForWindowActive(picker_.get()));
    return *picker_;
  }

  template <typename T = QWidget>
  T* control(const char* name) {
    // EXPECT rather than ASSERT, so a missing control reports its name and the caller gets
    // nullptr.
    T* w = picker_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit* cmp() { return control<QLineEdit>("Cmp"); }
  DriveList* drives() { return control<DriveList>("Drive1"); }
  DirectoryList* dirs() { return control<DirectoryList>("Dir1"); }
  FileList* files() { return control<FileList>("File1"); }

  // Clicks the directory list's entry `index` (-1 the open directory).
  void clickEntry(int index) {
    DirectoryList* d = dirs();
    // Ancestor rows come first in the widget, so entry 0 (the first subdirectory) is row
    // ancestorCount and entry -1 (the open directory) the row just above; at C:\KOV\DATOS, with
    // three ancestor rows, entry -3 is row 0, the root.
    QListWidgetItem* item = d->item(d->ancestorCount() + index);
    ASSERT_NE(item, nullptr) << index;
    // An item view takes mouse events through its viewport, so the click goes there at the item's
    // centre.
    QTest::mouseClick(d->viewport(), Qt::LeftButton, {}, d->visualItemRect(item).center());
  }
  int subdirectory(const QString& name) {
    for (int i = 0; i < dirs()->subdirectoryCount(); ++i) {
      // Matches the last backslash-separated part exactly, letter case included.
      if (dirs()->entry(i).section(u'\\', -1) == name) return i;
    }
    // A value far below any entry, so clickEntry finds no row and fails with the index.
    return -100;
  }
  QStringList subdirectoryNames() {
    QStringList names;
    for (int i = 0; i < dirs()->subdirectoryCount(); ++i)
      names << dirs()->entry(i).section(u'\\', -1);
    return names;
  }
  // Where the three lists and the box stand.
  void expectAt(const QString& drive, const QString& path, const QString& box) {
    EXPECT_EQ(drives()->drive(), drive);
    EXPECT_EQ(dirs()->path(), path);
    // The file list follows the directory list, so both must stand at the same path.
    EXPECT_EQ(files()->path(), path);
    EXPECT_EQ(cmp()->text(), box);
  }
  // The picker hides rather than being destroyed when it closes, so visibility is the test.
  bool closed() const { return !picker_->isVisible(); }

  test::TempPrefix prefix_;
  test::WorkingDirectoryGuard cwd_;
  ScriptedMessageBoxes boxes_;
  RecordingShell shell_;
  RecordingMousePointer pointer_;
  std::unique_ptr<RealPlatform> real_;
  std::unique_ptr<SelecDir> picker_;
};

TEST_F(SelecDirTest, ControlsHaveTheirPlacesLooksNamesAndTabOrder) {
  SelecDir& p = open(QStringLiteral("C:\\KOV\\"));
  EXPECT_EQ(p.windowTitle(), QStringLiteral("Seleccionar un directorio"));
  // 621 by 452 pixels at 15 twips per pixel.
  EXPECT_EQ(p.size(), QSize(621, 452));
  EXPECT_EQ(p.font().pointSizeF(), 9.0);
  const struct {
    const char* name;
    QRect place;
  } places[] = {
      {"Drive1", twipsRect(630, 825, 3795, 360)},
      {"ImDir", twipsRect(4485, 870, 225, 270)},
      {"Dir1", twipsRect(615, 2085, 4125, 2250)},
      {"File1", twipsRect(5310, 2100, 3420, 2190)},
      {"Cmp", twipsRect(630, 5130, 7980, 280)},
      {"CmOp(1)", twipsRect(3585, 6135, 1250, 345)},
      {"CmOp(0)", twipsRect(4890, 6135, 1200, 345)},
      {"Shape1(0)", twipsRect(315, 1560, 4695, 2910)},
      {"Shape1(1)", twipsRect(330, 300, 4680, 1155)},
      {"Shape1(2)", twipsRect(5100, 1560, 3870, 2910)},
      {"Shape1(3)", twipsRect(315, 4590, 8670, 1155)},
  };
  // The tolerance of one absorbs the truncation in twipsRect.
  for (const auto& pl : places) {
    QWidget* w = control(pl.name);
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->x(), pl.place.x(), 1) << pl.name;
    EXPECT_NEAR(w->y(), pl.place.y(), 1) << pl.name;
    EXPECT_NEAR(w->width(), pl.place.width(), 1) << pl.name;
    EXPECT_NEAR(w->height(), pl.place.height(), 1) << pl.name;
  }
  const struct {
    const char* label;
    QString text;
    QPoint at;
    const char* buddy;
    QString accessible;
  } labels[] = {
      {"Lb(0)",
       QStringLiteral("&Unidades de disco"),
       {42, 36},
       "Drive1",
       QStringLiteral("Unidades de disco")},
      {"Lb(1)",
       QStringLiteral("&Directorios disponibles"),
       {41, 118},
       "Dir1",
       QStringLiteral("Directorios disponibles")},
      {"Lb(2)",
       QStringLiteral("Lista de &Ficheros"),
       {361, 118},
       "File1",
       QStringLiteral("Lista de Ficheros")},
      {"Lb(3)",
       QStringLiteral("Directorio &seleccionado"),
       {42, 324},
       "Cmp",
       QStringLiteral("Directorio seleccionado")},
  };
  for (const auto& l : labels) {
    QLabel* label = control<QLabel>(l.label);
    EXPECT_EQ(label->text(), l.text);
    EXPECT_EQ(label->pos(), l.at) << l.label;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0x63, 0x68, 0x9A));
    // The buddy is what the label's & letter moves the focus to.
    EXPECT_EQ(label->buddy(), control(l.buddy));
    // (on Linux a combo box speaks its value as its name; the label is its
    // "labelled by" relation through the buddy)
    EXPECT_EQ(control(l.buddy)->accessibleName(), l.accessible) << l.buddy;
  }
  for (const char* list : {"Drive1", "Dir1", "File1"}) {
    EXPECT_EQ(control(list)->palette().color(QPalette::Base), QColor(Qt::white)) << list;
    EXPECT_EQ(control(list)->palette().color(QPalette::Text), QColor(0x40, 0x40, 0x40)) << list;
  }
  EXPECT_EQ(files()->font().pointSizeF(), 9.75);
  EXPECT_EQ(cmp()->palette().color(QPalette::Base), QColor(0xFC, 0xEE, 0xD5));
  EXPECT_EQ(cmp()->font().pointSizeF(), 8.25);
  EXPECT_FALSE(cmp()->hasFrame());
  // The four outline shapes share one border colour.
  for (int i = 0; i < 4; ++i) {
    const QString name = QStringLiteral("Shape1(%1)").arg(i);
    EXPECT_EQ(p.findChild<RectangleOutline*>(name)->borderColor(), QColor(0xF0, 0xAA, 0x31));
  }
  EXPECT_TRUE(control<QPushButton>("CmOp(1)")->isDefault());
  EXPECT_EQ(control<QPushButton>("CmOp(1)")->text(), QStringLiteral("&Aceptar"));
  EXPECT_EQ(control<QPushButton>("CmOp(0)")->text(), QStringLiteral("&Cancelar"));

  // The directory list has the focus; Tab runs down the lists to the buttons.
  EXPECT_EQ(QApplication::focusWidget(), dirs());
  // The last step, from Drive1 back to Dir1, shows the chain closes on itself.
  for (const char* next : {"File1", "Cmp", "CmOp(1)", "CmOp(0)", "Drive1", "Dir1"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control(next)) << next;
  }
}

// Each case opens a new picker with a tag and checks where the lists start; a tag that is empty or
// names a missing directory or drive falls back to the current directory, C:\TRABAJO.
TEST_F(SelecDirTest, ActivationStartsAtTheTagOrTheCurrentDirectory) {
  const struct Case {
    const char* what;
    QString tag;
    QString path, box;
  } cases[] = {
      {"a directory with a backslash", QStringLiteral("C:\\KOV\\"), QStringLiteral("C:\\KOV"),
       QStringLiteral("C:\\KOV")},
      {"the root of drive C", QStringLiteral("C:\\"), QStringLiteral("C:\\"),
       QStringLiteral("C:\\")},
      {"in another letter case", QStringLiteral("c:\\kov\\datos"), QStringLiteral("C:\\KOV\\DATOS"),
       QStringLiteral("C:\\KOV\\DATOS")},
      {"a directory that does not exist", QStringLiteral("C:\\NADA\\"),
       QStringLiteral("C:\\TRABAJO"), QStringLiteral("C:\\TRABAJO")},
      {"an empty tag", QString(), QStringLiteral("C:\\TRABAJO"), QStringLiteral("C:\\TRABAJO")},
      {"a drive that does not exist", QStringLiteral("Q:\\KOV\\"), QStringLiteral("C:\\TRABAJO"),
       QStringLiteral("C:\\TRABAJO")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectorioSeleccionado = QStringLiteral("left over");
    // Only the pointer changes made by this case are compared, so the history length is taken
    // before open().
    const qsizetype pointers = pointer_.history().size();
    open(c.tag);
    // The drive list names drive C in lower case, while paths keep the case found on disk.
    expectAt(QStringLiteral("c:"), c.path, c.box);
    EXPECT_TRUE(DirectorioSeleccionado.isEmpty()) << "emptied at activation";
    // The hourglass comes from open(); the default pointer is set by the activation.
    EXPECT_EQ(pointer_.history().mid(pointers),
              (QList<int>{kPointerHourglass, kPointerDefault}));
    // "&Aceptar" at once returns the box.
    QTest::mouseClick(control("CmOp(1)"), Qt::LeftButton);
    EXPECT_TRUE(closed());
    EXPECT_EQ(DirectorioSeleccionado, c.box);
    // Each case needs a new picker, since activation runs only once per window.
    picker_.reset();
  }
  // No case shows a message, not even the missing drive Q.
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

TEST_F(SelecDirTest, TheListsShowAncestorsVisibleSubdirectoriesAndMatchingFiles) {
  // A dot-prefixed folder counts as hidden on this prefix and must not be listed.
  fs::create_directories(prefix_.driveC() / "KOV" / ".oculto");
  fs::create_directories(prefix_.driveC() / "KOV" / "Oculto2");
  fs::create_directories(prefix_.driveC() / "KOV" / "datos.exe");  // a folder, not a file
  // Hides Oculto2 through its DOS attributes; where these cannot be stored the call returns false
  // and the folder is expected in the list.
  const bool xattrs = test::setDosAttributes(prefix_.driveC() / "KOV" / "Oculto2", kAttrHidden);
  // A dot-prefixed file matching *.EXE, expected absent from the file list.
  test::writeFile(prefix_.driveC() / "KOV" / ".config.exe", "MZ");
  open(QStringLiteral("C:\\KOV\\"), QStringLiteral("*.EXE"));
  // At C:\KOV the ancestors are the root and KOV, so entries -2 and -1 exist and -3 is past them
  // and empty.
  EXPECT_EQ(dirs()->entry(-2), QStringLiteral("C:\\"));
  EXPECT_EQ(dirs()->entry(-1), QStringLiteral("C:\\KOV"));
  EXPECT_EQ(dirs()->entry(-3), QString());
  EXPECT_EQ(dirs()->ancestorCount(), 2);
  QStringList expected{QStringLiteral("Ayuda"), QStringLiteral("DATOS"),
                       QStringLiteral("datos.exe")};
  // Unhidden, Oculto2 is expected between DATOS and datos.exe.
  if (!xattrs) expected.insert(2, QStringLiteral("Oculto2"));
  EXPECT_EQ(subdirectoryNames(), expected);
  EXPECT_EQ(dirs()->entry(0), QStringLiteral("C:\\KOV\\Ayuda"));
  // listIndex -1: the open directory itself is the selection.
  EXPECT_EQ(dirs()->listIndex(), -1);
  EXPECT_EQ(dirs()->currentRow(), 1) << "the open directory is the selected entry";
  // The pattern matches regardless of case (zum2025.exe under *.EXE), and neither the folder
  // datos.exe nor the hidden .config.exe appears.
  EXPECT_EQ(files()->names(),
            (QStringList{QStringLiteral("VOQ2025.EXE"), QStringLiteral("zum2025.exe")}));
  // The root row reads "c:\" while its entry is "C:\".
  EXPECT_EQ(dirs()->item(0)->text(), QStringLiteral("c:\\"));
  EXPECT_EQ(dirs()->item(1)->text(), QStringLiteral("KOV"));

  // Without a pattern every ordinary file shows.
  picker_.reset();
  open(QStringLiteral("C:\\KOV\\"));
  // With no pattern given, the file list uses *.*.
  EXPECT_EQ(files()->pattern(), QStringLiteral("*.*"));
  EXPECT_EQ(files()->names(),
            (QStringList{QStringLiteral("leeme.txt"), QStringLiteral("VOQ2025.EXE"),
                         QStringLiteral("zum2025.exe")}));
}

TEST_F(SelecDirTest, TypingMovesTheListsOnlyToExistingDirectories) {
  test::TempDir other;
  // A second drive, D, over a separate temporary folder whose current directory has never been
  // changed.
  prefix_.addDrive('d', other.path());
  fs::create_directories(other.path() / "Lejos");

  // Each case pastes a path over the box and checks where the lists and the box end; only a path
  // to an existing directory moves the lists, otherwise the lists stay at C:\KOV and the box keeps
  // the typed text.
  const struct Case {
    const char* what;
    QString typed;
    QString drive, path, box;  // afterwards
  } cases[] = {
      {"an existing directory", QStringLiteral("C:\\KOV\\DATOS"), QStringLiteral("c:"),
       QStringLiteral("C:\\KOV\\DATOS"), QStringLiteral("C:\\KOV\\DATOS")},
      // the list's change puts the opened directory in the box
      {"with a final backslash", QStringLiteral("C:\\KOV\\DATOS\\"), QStringLiteral("c:"),
       QStringLiteral("C:\\KOV\\DATOS"), QStringLiteral("C:\\KOV\\DATOS")},
      {"in another letter case", QStringLiteral("c:\\kov\\ayuda"), QStringLiteral("c:"),
       QStringLiteral("C:\\KOV\\Ayuda"), QStringLiteral("C:\\KOV\\Ayuda")},
      {"a path that does not exist", QStringLiteral("C:\\KOV\\NUEVO"), QStringLiteral("c:"),
       QStringLiteral("C:\\KOV"), QStringLiteral("C:\\KOV\\NUEVO")},
      {"a file", QStringLiteral("C:\\KOV\\leeme.txt"), QStringLiteral("c:"),
       QStringLiteral("C:\\KOV"), QStringLiteral("C:\\KOV\\leeme.txt")},
      // the drive changes first and opens that drive's current directory,
      // which the box then shows: the second step reads that
      {"another drive's directory", QStringLiteral("D:\\Lejos"), QStringLiteral("d:"),
       QStringLiteral("D:\\"), QStringLiteral("D:\\")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(QStringLiteral("C:\\KOV\\"));
    // pasted over the whole text: one change (typed key by key, "C:" alone
    // would already open drive C's current directory)
    cmp()->setFocus();
    cmp()->selectAll();
    QApplication::clipboard()->setText(c.typed);
    QTest::keyClick(cmp(), Qt::Key_V, Qt::ControlModifier);
    expectAt(c.drive, c.path, c.box);
    // Return presses the default button, Aceptar.
    QTest::keyClick(cmp(), Qt::Key_Return);
    EXPECT_TRUE(closed());
    // Whatever the box holds is returned unchanged, even a missing path or a file.
    EXPECT_EQ(DirectorioSeleccionado, c.box) << "returned exactly as it stands";
    picker_.reset();
  }
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

TEST_F(SelecDirTest, AClickOnAnEntryOpensIt) {
  // At C:\KOV\DATOS the ancestor rows are the root, KOV and DATOS, so entry -3 is the root.
  open(QStringLiteral("C:\\KOV\\DATOS\\"));
  clickEntry(-3);  // the root
  expectAt(QStringLiteral("c:"), QStringLiteral("C:\\"), QStringLiteral("C:\\"));
  EXPECT_EQ(dirs()->listIndex(), -1);
  clickEntry(subdirectory(QStringLiteral("KOV")));
  expectAt(QStringLiteral("c:"), QStringLiteral("C:\\KOV"), QStringLiteral("C:\\KOV"));
  // At C:\KOV with the default pattern the three files of SetUp are listed.
  EXPECT_EQ(files()->names().size(), 3);
  clickEntry(subdirectory(QStringLiteral("Ayuda")));
  expectAt(QStringLiteral("c:"), QStringLiteral("C:\\KOV\\Ayuda"),
           QStringLiteral("C:\\KOV\\Ayuda"));
  // From C:\KOV\Ayuda, entry -2 is C:\KOV.
  clickEntry(-2);  // the parent
  expectAt(QStringLiteral("c:"), QStringLiteral("C:\\KOV"), QStringLiteral("C:\\KOV"));
  // the keyboard selects as the mouse does
  dirs()->setFocus();
  // Down from the open directory's row selects the first subdirectory, Ayuda, which opens it as a
  // click would.
  QTest::keyClick(dirs(), Qt::Key_Down);
  expectAt(QStringLiteral("c:"), QStringLiteral("C:\\KOV\\Ayuda"),
           QStringLiteral("C:\\KOV\\Ayuda"));
  QTest::mouseClick(control("CmOp(1)"), Qt::LeftButton);
  EXPECT_EQ(DirectorioSeleccionado, QStringLiteral("C:\\KOV\\Ayuda"));
}

TEST_F(SelecDirTest, ChoosingDrivesAndADriveWithoutItsTarget) {
  test::TempDir elsewhere;
  fs::create_directories(elsewhere.path() / "disco" / "Carpeta");
  // The label file's content is what the drive list shows in brackets after the letter.
  test::writeFile(elsewhere.path() / "disco" / ".windows-label", "COPIAS\n");
  prefix_.addDrive('e', elsewhere.path() / "disco");
  prefix_.addDrive('f', elsewhere.path() / "ausente");
  // Drive F keeps its link while the link's target is gone.
  fs::remove(elsewhere.path() / "ausente");  // the link stays, its target is gone
  // Sets drive E's own current directory; the current drive stays C, as the last check of the test
  // confirms.
  ASSERT_TRUE(fs().changeDirectory(QStringLiteral("E:\\Carpeta")).ok());

  open(QStringLiteral("C:\\KOV\\"));
  QStringList entries;
  for (int i = 0; i < drives()->count(); ++i) entries << drives()->itemText(i);
  EXPECT_EQ(entries, (QStringList{QStringLiteral("c:"), QStringLiteral("e: [COPIAS]"),
                                  QStringLiteral("f:"), QStringLiteral("z:")}));

  // A drive opens at its current directory.
  drives()->setCurrentIndex(1);
  expectAt(QStringLiteral("e: [COPIAS]"), QStringLiteral("E:\\Carpeta"),
           QStringLiteral("E:\\Carpeta"));
  EXPECT_TRUE(boxes_.boxes().isEmpty());

  // A drive without its target: the message, then the current drive and its
  // current directory.
  drives()->setFocus();
  // Down moves from E to F, the drive whose target is missing.
  QTest::keyClick(drives(), Qt::Key_Down);
  ASSERT_EQ(boxes_.boxes().size(), 1);
  // The title is compared exactly, trailing spaces included.
  EXPECT_EQ(boxes_.boxes()[0].title, QStringLiteral("Información       "));
  EXPECT_EQ(boxes_.boxes()[0].text, QStringLiteral("La unidad no está disponible."));
  EXPECT_EQ(boxes_.boxes()[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(boxes_.boxes()[0].buttons, MessageButtons::kOk);
  // The picker goes back to the current drive and its current directory, not to C:\KOV where it
  // was opened.
  expectAt(QStringLiteral("c:"), QStringLiteral("C:\\TRABAJO"), QStringLiteral("C:\\TRABAJO"));
  EXPECT_FALSE(closed());
  // The drive change in the picker does not change the process's current directory.
  EXPECT_EQ(fs().currentDirectory(), QStringLiteral("C:\\TRABAJO")) << "the picker changes nothing";
}

TEST_F(SelecDirTest, CancelEscapeAndTheCloseBoxReturnNothing) {
  const struct {
    const char* what;
    std::function<void(SelecDirTest&)> act;
  } cases[] = {
      {"Cancelar",
       [](SelecDirTest& t) { QTest::mouseClick(t.control("CmOp(0)"), Qt::LeftButton); }},
      {"Escape", [](SelecDirTest& t) { QTest::keyClick(t.cmp(), Qt::Key_Escape); }},
      {"close box", [](SelecDirTest& t) { t.picker_->close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(QStringLiteral("C:\\KOV\\"));
    // A non-empty box shows that none of these closes returns it.
    cmp()->setText(QStringLiteral("C:\\KOV\\DATOS"));
    c.act(*this);
    EXPECT_TRUE(closed());
    // Each way of closing leaves the result empty.
    EXPECT_TRUE(DirectorioSeleccionado.isEmpty());
    picker_.reset();
  }
}

// A folder that cannot be read lists nothing and stops nothing. Run as an
// unprivileged user, since root reads every folder: as root the test runs
// itself again under the user nobody.
TEST(SelecDirUnprivilegedTest, AFolderThatCannotBeReadShowsEmpty) {
  // As root, modes stop nothing, so the test reruns this program under nobody and only checks that
  // run.
  if (::geteuid() == 0) {
    const test::CommandResult run = test::runThisProgramAsNobody("SelecDirUnprivilegedTest.*");
    EXPECT_EQ(run.exitCode, 0) << run.failure << run.output;
    // The PASSED line proves that one test really ran under nobody, not zero.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    return;
  }
  test::TempPrefix prefix;
  test::WorkingDirectoryGuard cwd;
  const fs::path locked = prefix.driveC() / "KOV" / "Cerrada";
  fs::create_directories(locked / "Dentro");
  test::writeFile(locked / "fichero.txt", "x");
  // Only owner execute: the folder can be entered but not listed.
  fs::permissions(locked, fs::perms::owner_exec);  // may be entered, not read
  ScriptedMessageBoxes boxes;
  RecordingShell shell;
  // Only the message boxes and shell are replaced; the mouse pointer stays the platform's own.
  RealPlatform real(prefix.path(), PlatformOverrides{.messageBoxes = &boxes, .shell = &shell});
  {
    SelecDir picker(real.platform());
    picker.setTag(QStringLiteral("C:\\KOV\\"));
    picker.show();
    picker.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    auto* dirs = picker.findChild<DirectoryList*>(QStringLiteral("Dir1"));
    auto* box = picker.findChild<QLineEdit*>(QStringLiteral("Cmp"));
    auto* files = picker.findChild<FileList*>(QStringLiteral("File1"));
    // Setting the text is a change of the box, so the lists move to the locked folder.
    box->setText(QStringLiteral("C:\\KOV\\Cerrada"));
    // The lists still stand at the locked folder, with nothing in them.
    EXPECT_EQ(dirs->path(), QStringLiteral("C:\\KOV\\Cerrada"));
    EXPECT_EQ(dirs->subdirectoryCount(), 0);
    EXPECT_TRUE(files->names().isEmpty());
    EXPECT_TRUE(picker.isVisible());
    QTest::mouseClick(picker.findChild<QPushButton*>(QStringLiteral("CmOp(1)")), Qt::LeftButton);
    // The empty folder is still returned as chosen.
    EXPECT_EQ(DirectorioSeleccionado, QStringLiteral("C:\\KOV\\Cerrada"));
  }
  // Reading the folder failed without any message.
  EXPECT_TRUE(boxes.boxes().isEmpty());
  // Gives the owner full rights back so the temporary prefix can be removed.
  fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
}  // namespace kov
