// The repair dialog on the offscreen platform over real temporary prefixes:
// its controls, first activation, keys and focus, the checks before the
// confirmation, the browse, and the run over copies of real Jet databases
// with a scripted maintenance (real copies, faults on chosen steps).
#include "repair/reparar_bd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <fstream>

#include "platform/clock/clock.h"
#include "platform/platform.h"
#include "platform/ui/fonts.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/winfs/winfs.h"
#include "qstring_print.h"
#include "recording_mouse_pointer.h"
#include "reparar_bd_controls.h"
#include "scripted_maintenance.h"
#include "scripted_message_boxes.h"
#include "platform/jet/compact/compact.h"
#include "requirements.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

using Step = test::ScriptedMaintenance::Step;

// Title expected on every informational box: the check messages, MostrarError's error reports and
// the final message of a run.
const QString kInformacion = QStringLiteral("Información");
// Shown when a check finds no database to repair for the year; the tests set or expect the
// dialog's SufijoEjercicio as 25, matching the 25 in every database name they create.
const QString kNoDatabases = QStringLiteral(
    "En la partición seleccionada no existe ninguna base de datos\r\n"
    "para restaurar del ejercicio 2025.");
// Expected as the first box whenever all checks pass; answering Yes to it starts the run, and
// answering No leaves the maintenance without a single call.
const QString kConfirmation = QStringLiteral(
    "ASEGURESE QUE NADIE ESTE TRABAJANDO CON LAS APLICACIONES SELECCIONADAS\r\n"
    "MIENTRAS SE REALIZA ESTE PROCESO.\r\n\r\n"
    "¿Desea iniciar el proceso de reparación?");
// Closing box of a run that reached its end, even one in which no database was found to process.
const QString kFinal = QStringLiteral("FINAL DEL PROCESO DE REPARACIÓN.");

// A clock whose waits run the events and then a hook (the first wait of a
// run is the pause after the first repair).
class HookedClock final : public Clock {
 public:
  // Called after every wait; empty by default, so the clock then behaves like the plain one.
  std::function<void()> onWait;
  // The base wait comes first, so the hook runs with the dialog in the state it reaches mid-run,
  // and anything the hook sends lands while the run is still in progress.
  void wait(double seconds) override {
    Clock::wait(seconds);
    if (onWait) onWait();
  }
};

// A clock that starts just before midnight and moves only when waited on.
class MidnightClock final : public Clock {
 public:
  // 86400 seconds make a day, so 86399.9 leaves 0.1 s before the time of day wraps to zero.
  double now = 86399.9;
  // Sum of every step taken, which the midnight test compares with the pauses it expects.
  double waited = 0;
  double secondsSinceMidnight() const override { return now; }
  // Each call advances at most 0.05 s whatever is asked, so a pause ends only if the caller keeps
  // waiting until it sees enough time pass; fmod wraps the time, e.g. 86399.9 + 0.05 + 0.05 gives
  // 0.0.
  void wait(double seconds) override {
    const double step = std::min(seconds, 0.05);
    waited += step;
    now = std::fmod(now + step, 86400.0);
    processEvents();
  }
};

// Each test gets a temporary prefix with drive C and a mapped drive D, and a platform whose boxes,
// pointer, clock, file namespace, folder chooser and maintenance are all scripted or recorded, so
// nothing touches a real desktop.
class RepararBDTest : public ::testing::Test {
 protected:
  // fs_ is built from makePrefix(), which needs prefix_ and driveD_; that works only because both
  // are declared above fs_ and so are constructed first. chooser_, maintenance_ and real_ all
  // share fs_, so they see the same drives and current directory.
  RepararBDTest()
      : fs_(makePrefix()),
        chooser_(fs_),
        maintenance_(fs_),
        real_(prefix_.path(), PlatformOverrides{.messageBoxes = &boxes_,
                                                .mousePointer = &pointer_,
                                                .clock = &clock_,
                                                .fs = &fs_,
                                                .folderChooser = &chooser_}) {}

  fs::path makePrefix() {
    prefix_.addDrive('d', driveD_.path());
    return prefix_.path();
  }

  // Destroys widgets queued with deleteLater before the fixture's members, which the dialog uses,
  // are torn down.
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  Platform& platform() { return real_.platform(); }
  fs::path c() const { return prefix_.driveC(); }
  fs::path d() const { return driveD_.path(); }

  // Writes the PathDatos setting the dialog reads on its first activation; with CRLF line ends, as
  // the file is laid out for Windows.
  void writeSettings(const std::string& pathDatos) {
    test::writeFile(c() / "windows" / "KOV.Ini", "[General]\r\nPathDatos=" + pathDatos + "\r\n");
  }

  // A copy of a real Jet database under `name`; its bytes.
  std::string putDatabase(const fs::path& folder, const std::string& name,
                          const char* fixture = "reader-V2003-no-password.mdb") {
    // Creating the folder first lets callers pass folders that do not exist yet.
    fs::create_directories(folder);
    // Overwriting lets a loop put the same names down again on each row.
    fs::copy_file(test::sharedDir() / "fixtures" / "jet" / fixture, folder / name,
                  fs::copy_options::overwrite_existing);
    // 0644 makes the copy writable even when the fixture itself is read-only, so the run can
    // replace it.
    fs::permissions(folder / name, fs::perms(0644));
    // The bytes are returned so a test can check afterwards whether the file changed.
    return test::readFile(folder / name);
  }


  // The dialog shown and activated as the main window leaves it.
  std::unique_ptr<RepararBD> open(DatabaseMaintenance* maintenance = nullptr) {
    // Hourglass before showing, so a test can see that the first activation puts the default
    // pointer back.
    pointer_.set(kPointerHourglass);
    // A null argument selects the fixture's scripted maintenance; building a RepararBD with no
    // maintenance argument at all uses the engine instead, as the last test does.
    auto dialog = std::make_unique<RepararBD>(platform(), nullptr,
                                              maintenance ? maintenance : &maintenance_);
    dialog->show();
    dialog->activateWindow();
    // The first-activation work happens on activation, so the dialog is returned only once it has
    // become the active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return dialog;
  }

  // Index i ticks or clears check box cCh(i); the run tests show index 0 stands for HOX25.MDB,
  // while GEN25.MDB is processed without any box.
  void setTicks(RepararBD& dialog, std::array<bool, 4> ticks) {
    for (int i = 0; i < 4; ++i) test::cCh(dialog, i)->setChecked(ticks[i]);
  }

  // Texts of all recorded boxes, in the order they were shown.
  QStringList boxTexts() const {
    QStringList texts;
    for (const auto& b : boxes_.boxes()) texts << b.text;
    return texts;
  }

  // Declared first, so it is built before and destroyed after every other member, including the
  // namespace that changes directories.
  test::WorkingDirectoryGuard cwd_;
  test::TempPrefix prefix_;
  test::TempDir driveD_;
  WinFs fs_;
  ScriptedMessageBoxes boxes_;
  RecordingMousePointer pointer_;
  HookedClock clock_;
  test::ScriptedFolderChooser chooser_;
  test::ScriptedMaintenance maintenance_;
  // Declared last, so every override whose address it takes already exists when it is built.
  RealPlatform real_;
};

// Built but not shown; only construction, without any activation, is under test here.
TEST_F(RepararBDTest, ControlsLieAtTheirPlacesWithTheirLooks) {
  writeSettings("C:\\KOV\\DATOS\\");
  QWidget mainWindow;
  // The parent gets the dialog's own picture as its icon so the cacheKey comparison proves the
  // dialog shares its parent's icon.
  mainWindow.setWindowIcon(QIcon(RepararBD::imSelPicture()));
  RepararBD dialog(platform(), &mainWindow, &maintenance_);
  EXPECT_EQ(dialog.objectName(), "RepararBD");
  EXPECT_EQ(dialog.windowTitle(), "Reparar Bases de Datos");
  // Sizes are the twip layout divided by 15 twips per pixel: 11250 / 15 = 750 and 5610 / 15 = 374.
  EXPECT_EQ(dialog.size(), QSize(750, 374));  // 11250 x 5610 twips
  EXPECT_EQ(dialog.windowIcon().cacheKey(), mainWindow.windowIcon().cacheKey());
  EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(test::lbMsg(dialog)->text(), "");

  // Same blue for the four check boxes and the caption of the partition box.
  const QColor blue(0x63, 0x68, 0x9A);
  const char* texts[] = {"Facturación", "Renta y Patrimonio", "Sociedades y Cuentas Anuales",
                         "Estimaciones y Gestión de Impresos"};
  // Boxes 25 or 26 pixels apart, all at x = 355 and 17 pixels high.
  const int tops[] = {52, 78, 103, 129};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    QCheckBox* box = test::cCh(dialog, i);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8(texts[i]));
    EXPECT_EQ(box->accessibleName(), box->text());
    EXPECT_EQ(box->geometry(), QRect(355, tops[i], 272, 17));
    EXPECT_EQ(box->palette().color(QPalette::WindowText), blue);
    EXPECT_EQ(box->font().family(), fonts::family("Arial"));
    EXPECT_DOUBLE_EQ(box->font().pointSizeF(), 11.25);
  }
  // the suits beside the boxes, in a font that has them
  const struct {
    const char* name;
    char16_t suit;
    double points;
    int top;
  } suits[] = {{"LbPunto(15)", u'\u2663', 18.75, 42},
               {"LbPunto(12)", u'\u2665', 18, 70},
               {"LbPunto(16)", u'\u2660', 18, 93},
               {"LbPunto(14)", u'\u2666', 20.25, 119}};
  // Each suit sits in column 327 beside its box, bold, in its own size and orange.
  for (const auto& s : suits) {
    SCOPED_TRACE(s.name);
    auto* l = test::control<QLabel>(dialog, s.name);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->text(), QString(QChar(s.suit)));
    EXPECT_EQ(l->pos(), QPoint(327, s.top));
    EXPECT_TRUE(l->font().bold());
    EXPECT_DOUBLE_EQ(l->font().pointSizeF(), s.points);
    EXPECT_TRUE(QFontMetrics(l->font()).inFont(QChar(s.suit)));
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(0xF0, 0xAA, 0x31));
  }

  QLabel* caption = test::control<QLabel>(dialog, "Lb(0)");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "Partición de datos");
  EXPECT_EQ(caption->pos(), QPoint(62, 220));
  EXPECT_EQ(caption->palette().color(QPalette::WindowText), blue);
  QLineEdit* box = test::cmp(dialog);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->geometry(), QRect(62, 243, 604, 19));
  // Frameless box on a pale background; its accessible name repeats the caption beside it.
  EXPECT_FALSE(box->hasFrame());
  EXPECT_EQ(box->palette().color(QPalette::Base), QColor(0xFA, 0xE7, 0xC5));
  EXPECT_EQ(box->palette().color(QPalette::Text), QColor(0x40, 0x40, 0x40));
  EXPECT_EQ(box->accessibleName(), "Partición de datos");

  QLabel* sel = test::imSel(dialog);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->geometry(), QRect(669, 243, 15, 18));
  EXPECT_EQ(sel->pixmap().size(), QSize(15, 18));
  // The picture is the only control with a tooltip; the accessible name is the tooltip without its
  // padding spaces.
  EXPECT_EQ(sel->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_EQ(sel->toolTip(), " Seleccionar una partición ... ");
  EXPECT_EQ(sel->accessibleName(), "Seleccionar una partición ...");

  QPushButton* inicio = test::cmOp(dialog, 1);
  QPushButton* salir = test::cmOp(dialog, 0);
  ASSERT_TRUE(inicio && salir);
  EXPECT_EQ(inicio->text(), "INICIO");
  EXPECT_EQ(inicio->geometry(), QRect(292, 328, 80, 27));
  // The ampersand gives Salir an Alt+S mnemonic; its accessible name leaves it out.
  EXPECT_EQ(salir->text(), "&Salir");
  EXPECT_EQ(salir->accessibleName(), "Salir");
  EXPECT_EQ(salir->geometry(), QRect(379, 328, 80, 27));
  QLabel* message = test::lbMsg(dialog);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->pos(), QPoint(62, 275));
  EXPECT_TRUE(message->font().bold());
  EXPECT_DOUBLE_EQ(message->font().pointSizeF(), 8.25);
  // The help picture's size must equal the stored picture, so it is shown without scaling.
  QLabel* help = test::control<QLabel>(dialog, "ImAyuda");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->geometry(), QRect(65, 67, 199, 61));
  EXPECT_EQ(RepararBD::imAyudaPicture().size(), QSize(199, 61));
  const struct {
    const char* name;
    QRect geometry;
  } shapes[] = {{"Shape1(0)", QRect(20, 22, 709, 154)}, {"Shape1(1)", QRect(19, 196, 709, 106)}};
  for (const auto& shape : shapes) {
    QWidget* outline = test::control(dialog, shape.name);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->geometry(), shape.geometry) << shape.name;
  }

  // focus order
  QList<QWidget*> order;
  QWidget* w = test::cCh(dialog, 0);
  // Starting at the first box, non-focusable widgets such as labels and shapes are skipped, and
  // the first seven focusable ones must be the four boxes, the partition box, INICIO and Salir, in
  // that order.
  for (int i = 0; i < 7; ++i, w = w->nextInFocusChain()) {
    while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
    order << w;
  }
  QList<QWidget*> expected;
  for (QCheckBox* b : test::cCh(dialog)) expected << b;
  expected << box << inicio << salir;
  EXPECT_EQ(order, expected);
}

// Setting with three trailing spaces and no final backslash: trailing spaces go and one backslash
// is added, giving C:\KOV\DATOS\.
TEST_F(RepararBDTest, FirstActivationFillsThePartitionTicksEverythingAndEndsTheHourglass) {
  writeSettings("C:\\KOV\\DATOS   ");
  auto dialog = open();
  QLineEdit* box = test::cmp(*dialog);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "C:\\KOV\\DATOS\\");
  // The whole text is selected, so typing replaces the partition at once.
  EXPECT_EQ(box->selectedText(), "C:\\KOV\\DATOS\\");
  EXPECT_TRUE(box->hasFocus());
  for (QCheckBox* b : test::cCh(*dialog)) EXPECT_TRUE(b->isChecked());
  // Set on first activation; the SmallRoutines test sets it by hand because its dialog is never
  // activated.
  EXPECT_EQ(dialog->SufijoEjercicio, 25);
  EXPECT_EQ(pointer_.value(), kPointerDefault);

  // later activations change nothing
  box->setText("X");
  setTicks(*dialog, {false, false, true, false});
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(dialog.get(), &activate);
  EXPECT_EQ(box->text(), "X");
  EXPECT_FALSE(test::cCh(*dialog, 0)->isChecked());

  // Escape closes it (the pointer back to the default); a new one starts afresh
  pointer_.set(kPointerHourglass);
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(pointer_.value(), kPointerDefault);
  // A new instance repeats the first-activation fill, so that state belongs to each dialog and not
  // to the settings.
  auto again = open();
  for (QCheckBox* b : test::cCh(*again)) EXPECT_TRUE(b->isChecked());
  EXPECT_EQ(test::cmp(*again)->text(), "C:\\KOV\\DATOS\\");
  QTest::mouseClick(test::cmOp(*again, 0), Qt::LeftButton);  // "&Salir"
  EXPECT_FALSE(again->isVisible());
  // Neither way of closing shows any box.
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

// No settings file is written, so the empty setting becomes a lone backslash through ConBarra.
TEST_F(RepararBDTest, MissingSettingGivesABackslashAndEnterMovesOnToInicio) {
  auto dialog = open();
  QLineEdit* box = test::cmp(*dialog);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "\\");
  box->setText("C:\\NADA");
  // Return in the partition box only moves focus to INICIO; it starts no checks and shows no box.
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(box->text(), "C:\\NADA");
  EXPECT_TRUE(test::cmOp(*dialog, 1)->hasFocus());
  EXPECT_TRUE(boxes_.boxes().isEmpty());
  // a second Enter presses "INICIO"
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(boxTexts(), QStringList{"La partición de datos informada no existe."});
  // coming back by Tab selects the whole text
  test::cCh(*dialog, 3)->setFocus();
  QTest::keyClick(test::cCh(*dialog, 3), Qt::Key_Tab);
  EXPECT_TRUE(box->hasFocus());
  EXPECT_EQ(box->selectedText(), "C:\\NADA");
}

// Routines called directly on a dialog that is never shown.
TEST_F(RepararBDTest, SmallRoutines) {
  RepararBD dialog(platform(), nullptr, &maintenance_);
  const struct {
    const char* in;
    const char* out;
  } conBarra[] = {{"", "\\"},           {"   ", "\\"},         {"C:\\A", "C:\\A\\"},
                  {"C:\\A\\", "C:\\A\\"}, {" C:\\A  ", " C:\\A\\"}, {"C:\\A\\  ", "C:\\A\\"}};
  for (const auto& r : conBarra) EXPECT_EQ(RepararBD::ConBarra(r.in), r.out) << r.in;

  // One file and one empty folder under C:\Datos feed both the existence table and
  // ExistenBasesDatos.
  test::writeFile(c() / "Datos" / "GEN25.MDB", "x");
  fs::create_directories(c() / "Datos" / "Vacia");
  const struct {
    const char* path;
    int fichero;
    int directorio;
  } rows[] = {
      {"C:\\Datos\\GEN25.MDB", -1, -1},  // a plain file counts as present for both
      {"c:\\datos\\gen25.mdb", -1, -1},
      {"C:\\Datos", 0, -1},
      {"C:\\Datos\\", -1, -1},  // the file inside; its "." entry
      {"C:\\Nada", 0, 0},
      {"C:\\Nada\\Mas\\", 0, 0},
      {"Q:\\Datos", 0, 68},  // a search that cannot be made: its number
  };
  // -1 means present, 0 absent, any other value an error number; lower-case paths find the same
  // entries, so lookups ignore case.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(dialog.ExisteFichero(r.path), r.fichero);
    EXPECT_EQ(dialog.ExisteDirectorio(r.path), r.directorio);
  }
  // Set by hand because only the first activation fills it.
  dialog.SufijoEjercicio = 25;
  test::cmp(dialog)->setText("C:\\Datos");
  // The folder without a final backslash still finds GEN25.MDB (-1); the empty folder gives 0.
  EXPECT_EQ(dialog.ExistenBasesDatos(), -1);
  test::cmp(dialog)->setText("C:\\Datos\\Vacia\\");
  EXPECT_EQ(dialog.ExistenBasesDatos(), 0);

  // Hourglass first to show that MostrarError restores the default pointer.
  pointer_.set(kPointerHourglass);
  dialog.MostrarError("Reparar Bases de Datos: Prueba",
                      Error::runtime(76, "No se encontró la ruta de acceso"));
  ASSERT_EQ(boxes_.boxes().size(), 1);
  const auto& box = boxes_.boxes()[0];
  EXPECT_EQ(box.title, kInformacion);
  EXPECT_EQ(box.icon, MessageIcon::kInformation);
  EXPECT_EQ(box.buttons, MessageButtons::kOk);
  // The message is the error's description between blank lines, followed by "Proceso: " and the
  // process name passed in.
  EXPECT_EQ(box.text,
            "Se ha detectado el siguiente error:\r\n\r\nNo se encontró la ruta de acceso\r\n\r\n"
            "Proceso: Reparar Bases de Datos: Prueba");
  EXPECT_EQ(pointer_.value(), kPointerDefault);
}

// Each row opens a new dialog and presses INICIO once with OK then No queued; exactly one box per
// row shows that the checks stop at the first failure, and No declines the last row's
// confirmation.
TEST_F(RepararBDTest, ChecksBeforeTheConfirmationInOrder) {
  test::writeFile(c() / "Datos" / "HOX25.MDB", "x");
  test::writeFile(c() / "Fichero", "x");
  fs::create_directories(c() / "Vacia");
  fs::create_directories(c() / "Datos" / "Sub");
  const QString drive = QStringLiteral("La partición de datos ha de ser una carpeta de una unidad "
                                       "del equipo, con su letra de unidad (por ejemplo "
                                       "C:\\KOV\\DATOS\\).");
  // kCheck0 puts focus on the first box; any other value is checked against the partition box.
  enum Focus { kCheck0, kBox, kNone };
  const struct {
    const char* name;
    std::array<bool, 4> ticks;
    const char* partition;
    QString message;  // empty: reaches the confirmation
    Focus focus;
  } rows[] = {
      {"no box ticked", {false, false, false, false}, "C:\\Datos\\",
       "Se ha de informar una Aplicación.", kCheck0},
      {"no box ticked, empty partition", {false, false, false, false}, "",
       "Se ha de informar una Aplicación.", kCheck0},
      {"empty partition", {true, true, true, true}, "", "Se ha de informar la partición de datos.",
       kBox},
      {"partition of spaces", {true, false, false, false}, "   ",
       "Se ha de informar la partición de datos.", kBox},
      {"partition that does not exist", {true, true, true, true}, "C:\\NoExiste\\",
       "La partición de datos informada no existe.", kBox},
      {"partition on a missing drive", {true, true, true, true}, "Q:\\Datos\\", kNoDatabases, kBox},
      {"partition that is a plain file", {true, true, true, true}, "C:\\Fichero", kNoDatabases,
       kBox},
      {"partition without databases", {true, true, true, true}, "C:\\Vacia", kNoDatabases, kBox},
      {"server path", {true, true, true, true}, "\\\\servidor\\datos", drive, kBox},
      {"relative path naming nothing", {true, true, true, true}, "NoExiste\\Datos", drive, kBox},
      {"only HOX25.MDB, only cCh(1)", {false, true, false, false}, "c:\\datos", QString(), kBox},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Answers left unused by the previous row are dropped here.
    boxes_.clear();
    boxes_.enqueue(kAnswerOk);
    boxes_.enqueue(kAnswerNo);
    auto dialog = open();
    setTicks(*dialog, r.ticks);
    test::cmp(*dialog)->setText(r.partition);
    // INICIO holds focus before the click, so the focus found afterwards was moved there by the
    // dialog.
    test::cmOp(*dialog, 1)->setFocus();
    QTest::mouseClick(test::cmOp(*dialog, 1), Qt::LeftButton);
    ASSERT_EQ(boxes_.boxes().size(), 1);
    const auto& box = boxes_.boxes()[0];
    if (r.message.isEmpty()) {
      EXPECT_EQ(box.text, kConfirmation);
      EXPECT_EQ(box.title, "Proceso de REPARAR Bases de Datos");
      EXPECT_EQ(box.icon, MessageIcon::kQuestion);
      EXPECT_EQ(box.buttons, MessageButtons::kYesNo);  // Yes first: the default
    } else {
      EXPECT_EQ(box.text, r.message);
      EXPECT_EQ(box.title, kInformacion);
      EXPECT_EQ(box.icon, MessageIcon::kInformation);
      EXPECT_EQ(box.buttons, MessageButtons::kOk);
    }
    QWidget* focus = r.focus == kCheck0 ? static_cast<QWidget*>(test::cCh(*dialog, 0))
                                        : static_cast<QWidget*>(test::cmp(*dialog));
    EXPECT_TRUE(focus->hasFocus());
    // No row reaches the maintenance, not even the one whose confirmation is shown and declined.
    EXPECT_TRUE(maintenance_.calls().isEmpty());
  }
}

TEST_F(RepararBDTest, RelativePartitionIsTakenFromTheCurrentDrive) {
  KOV_REQUIRE(test::missingJetFixtures());
  const std::string before = putDatabase(d() / "Datos", "GEN25.MDB");
  // Current drive D at its root, so the relative "datos" resolves against D:.
  ASSERT_TRUE(fs_.changeDrive("D:").ok());
  ASSERT_TRUE(fs_.changeDirectory("D:\\").ok());
  auto dialog = open();
  QLineEdit* box = test::cmp(*dialog);
  ASSERT_NE(box, nullptr);
  box->setText("datos");
  boxes_.enqueue(kAnswerYes);
  // Calling IniciarReparacion directly does what pressing INICIO does: checks, confirmation, run.
  dialog->IniciarReparacion();
  // The box gets the drive prepended with the typed case kept, while the maintenance receives the
  // path upper-cased with a final backslash and the file name.
  EXPECT_EQ(box->text(), "D:\\datos");
  EXPECT_EQ(boxTexts(), (QStringList{kConfirmation, kFinal}));
  EXPECT_EQ(maintenance_.calls().value(0), "repair D:\\DATOS\\GEN25.MDB");
  // The scripted maintenance works on copies, so the database ends byte for byte as it was.
  EXPECT_EQ(test::readFile(d() / "Datos" / "GEN25.MDB"), before);
}

TEST_F(RepararBDTest, BrowseCancelledConfirmedOrFailing) {
  fs::create_directories(c() / "Kov" / "Datos");
  writeSettings("C:\\KOV\\");
  auto dialog = open();
  QLineEdit* box = test::cmp(*dialog);
  ASSERT_NE(box, nullptr);
  // cancelled: nothing shown, text kept, focus back in the box
  test::cCh(*dialog, 2)->setFocus();
  // No folder queued, so the chooser answers as cancelled.
  QTest::mouseClick(test::imSel(*dialog), Qt::LeftButton);
  ASSERT_EQ(chooser_.calls().size(), 1);
  EXPECT_EQ(chooser_.calls()[0].title, "Seleccionar partición de datos");
  // The box's text is passed as the start folder unchanged, final backslash included.
  EXPECT_EQ(chooser_.calls()[0].startFolder, "C:\\KOV\\");
  EXPECT_EQ(box->text(), "C:\\KOV\\");
  EXPECT_TRUE(box->hasFocus());
  EXPECT_TRUE(boxes_.boxes().isEmpty());

  // confirmed: the folder, no final backslash, and it is the current directory
  chooser_.enqueueFolder("c:\\kov\\datos");
  test::cCh(*dialog, 2)->setFocus();
  QTest::mouseClick(test::imSel(*dialog), Qt::LeftButton);
  EXPECT_EQ(box->text(), "C:\\kov\\datos");
  EXPECT_EQ(fs_.currentDirectory(), "C:\\kov\\datos");
  EXPECT_TRUE(box->hasFocus());
  // A drive root keeps its backslash.
  chooser_.enqueueFolder("D:\\");
  QTest::mouseClick(test::imSel(*dialog), Qt::LeftButton);
  EXPECT_EQ(box->text(), "D:\\");
  EXPECT_TRUE(boxes_.boxes().isEmpty());

  // another failure: told, text kept
  chooser_.enqueueFailure(Error::runtime(68, "Dispositivo no disponible"));
  QTest::mouseClick(test::imSel(*dialog), Qt::LeftButton);
  EXPECT_EQ(box->text(), "D:\\");
  EXPECT_EQ(boxTexts(), QStringList{"Se ha detectado el siguiente error:\r\n\r\nDispositivo no "
                                    "disponible\r\n\r\nProceso: Reparar Bases de Datos: "
                                    "OpExaminar"});
  EXPECT_TRUE(box->hasFocus());
}

// A plain test without the fixture, over a prefix of its own.
TEST(QtFolderChooserTest, StartsInTheNearestFolderAndEntersTheChosenOne) {
  test::WorkingDirectoryGuard cwd;
  test::TempPrefix prefix;
  fs::create_directories(prefix.driveC() / "Kov" / "Datos");
  WinFs fs(prefix.path());
  // The nearest existing folder is taken by dropping trailing components, keeping the input's
  // case: C:\KOV\NADA\MAS falls back to C:\KOV, C:\NADA to the root C:\, and an unknown drive to
  // the current directory.
  EXPECT_EQ(QtFolderChooser::startingFolder(fs, "C:\\KOV\\DATOS\\"), "C:\\KOV\\DATOS");
  EXPECT_EQ(QtFolderChooser::startingFolder(fs, "C:\\KOV\\NADA\\MAS"), "C:\\KOV");
  EXPECT_EQ(QtFolderChooser::startingFolder(fs, "C:\\NADA"), "C:\\");
  EXPECT_EQ(QtFolderChooser::startingFolder(fs, "Q:\\NADA"), fs.currentDirectory());
  // Entering a folder makes its drive current and moves the host working directory into it; a
  // folder that does not exist fails with 76.
  Result<QString> entered = QtFolderChooser::enter(fs, "C:\\Kov\\Datos");
  ASSERT_TRUE(entered.ok());
  EXPECT_EQ(*entered, "C:\\Kov\\Datos");
  EXPECT_EQ(fs.currentDrive(), u'C');
  EXPECT_EQ(fs.currentHostDirectory(), prefix.driveC() / "Kov" / "Datos");
  EXPECT_EQ(QtFolderChooser::enter(fs, "C:\\Nada").status().runtimeError(), 76);
}

// ---- The run ---------------------------------------------------------------

class RepararBDRunTest : public RepararBDTest {
 protected:
  // Every run test uses the Jet fixture databases.
  void SetUp() override {
    KOV_REQUIRE(test::missingJetFixtures());
  }

  // Confirms and runs over the partition `partition` with `ticks`.
  void run(RepararBD& dialog, const QString& partition, std::array<bool, 4> ticks) {
    test::cmp(dialog)->setText(partition);
    setTicks(dialog, ticks);
    boxes_.enqueue(kAnswerYes);
    QTest::mouseClick(test::cmOp(dialog, 1), Qt::LeftButton);
  }

  // Scratch files left at the root of `root`.
  static QStringList scratchAt(const fs::path& root) {
    QStringList left;
    for (const char* n : {"Mdb1.MDB", "MDB1.MDB", "MDB1.LDB", "MDB2.CPY"}) {
      if (fs::exists(root / n)) left << n;
    }
    return left;
  }
};

TEST_F(RepararBDRunTest, FullRunOverTheGeneralAndTheTickedDatabases) {
  const fs::path datos = c() / "Kov" / "Datos";
  const std::string gen = putDatabase(datos, "GEN25.MDB");
  const std::string hox = putDatabase(datos, "HOX25.MDB", "reader-V1997-test.mdb");
  const std::string yol = putDatabase(datos, "YOL25.MDB", "jackcess-delTestV2000.mdb");
  const std::string voq = putDatabase(datos, "VOQ25.MDB", "jackcess-emptyJet4.mdb");
  auto dialog = open();
  QStringList progress;
  // Records the message label at each maintenance call, or "(oculto)" when it is hidden, to trace
  // what the user sees during each step.
  maintenance_.observe = [&](const QString&) {
    QLabel* message = test::lbMsg(*dialog);
    progress << (message->isVisible() ? message->text() : QStringLiteral("(oculto)"));
  };
  // Pointer at default before the run, so an hourglass in the history must come from the run
  // itself.
  pointer_.set(kPointerDefault);
  // HOX and ZUM (missing) ticked, YOL not, VOQ ticked
  run(*dialog, "c:\\kov\\datos", {true, true, false, true});

  // Three steps per database: repair in place, compact to \Mdb1.MDB with a password, then replace
  // the database from \MDB1.MDB; GEN25.MDB comes first, then the ticked databases that exist.
  const QStringList expected = {
      "repair C:\\KOV\\DATOS\\GEN25.MDB",
      "compact C:\\KOV\\DATOS\\GEN25.MDB \\Mdb1.MDB pwd",
      "replace \\MDB1.MDB C:\\KOV\\DATOS\\GEN25.MDB",
      "repair C:\\KOV\\DATOS\\HOX25.MDB",
      "compact C:\\KOV\\DATOS\\HOX25.MDB \\Mdb1.MDB pwd",
      "replace \\MDB1.MDB C:\\KOV\\DATOS\\HOX25.MDB",
      "repair C:\\KOV\\DATOS\\VOQ25.MDB",
      "compact C:\\KOV\\DATOS\\VOQ25.MDB \\Mdb1.MDB pwd",
      "replace \\MDB1.MDB C:\\KOV\\DATOS\\VOQ25.MDB",
  };
  EXPECT_EQ(maintenance_.calls(), expected);
  QStringList texts;
  for (const char* name : {"GEN25", "HOX25", "VOQ25"}) {
    const QString path = QStringLiteral("C:\\KOV\\DATOS\\%1.MDB").arg(name);
    // At repair the label shows "Analizando ..." with five spaces before the path; compaction and
    // replacement both show "Compactando ... ".
    texts << "Analizando ...     " + path << "Compactando ... " + path << "Compactando ... " + path;
  }
  EXPECT_EQ(progress, texts);
  EXPECT_EQ(boxTexts(), (QStringList{kConfirmation, kFinal}));
  EXPECT_EQ(boxes_.boxes().last().title, kInformacion);
  // After the run the label is hidden and emptied, the pointer is back to default, no scratch file
  // remains on C and C is the current drive.
  EXPECT_FALSE(test::lbMsg(*dialog)->isVisible());
  EXPECT_EQ(test::lbMsg(*dialog)->text(), "");
  EXPECT_EQ(pointer_.value(), kPointerDefault);
  EXPECT_TRUE(pointer_.history().contains(kPointerHourglass));
  EXPECT_EQ(scratchAt(c()), QStringList());
  EXPECT_EQ(fs_.currentDrive(), u'C');
  EXPECT_FALSE(dialog->running());
  EXPECT_TRUE(dialog->isVisible());  // the dialog stays for another run
  // the scripted compaction copies: each database is as it was, and readable
  EXPECT_EQ(test::readFile(datos / "GEN25.MDB"), gen);
  EXPECT_EQ(test::readFile(datos / "HOX25.MDB"), hox);
  EXPECT_EQ(test::readFile(datos / "YOL25.MDB"), yol);
  EXPECT_EQ(test::readFile(datos / "VOQ25.MDB"), voq);
  EXPECT_FALSE(fs::exists(datos / "ZUM25.MDB"));
}

// Leftovers of an earlier run lie at the root of D, and a different MDB2.CPY at the root of C.
TEST_F(RepararBDRunTest, PartitionOnAnotherDriveWithLeftoversOfAFailedRun) {
  putDatabase(d() / "datos", "GEN25.MDB");
  test::writeFile(d() / "MDB2.CPY", "resto");
  test::writeFile(d() / "mdb1.mdb", "resto");
  test::writeFile(d() / "MDB1.LDB", "resto");
  test::writeFile(c() / "MDB2.CPY", "de otra unidad");
  auto dialog = open();
  QStringList leftAtCompaction;
  maintenance_.observe = [&](const QString& call) {
    // Scratch files at the root of D, sampled at the moment compaction is called.
    if (call.startsWith("compact")) leftAtCompaction = scratchAt(d());
  };
  run(*dialog, "d:\\datos\\", {true, false, false, false});
  // The run has cleared the root of D before compacting.
  EXPECT_EQ(leftAtCompaction, QStringList());
  EXPECT_EQ(maintenance_.calls().value(0), "repair D:\\DATOS\\GEN25.MDB");
  EXPECT_EQ(boxTexts().value(1), kFinal);
  EXPECT_EQ(scratchAt(d()), QStringList());
  // Only the partition's drive is cleaned; the file on C keeps its content.
  EXPECT_EQ(test::readFile(c() / "MDB2.CPY"), "de otra unidad");
  // The run leaves the partition's drive current.
  EXPECT_EQ(fs_.currentDrive(), u'D');
  EXPECT_EQ(fs_.currentDirectory(), "D:\\");  // the drive's directory is not changed
}

TEST_F(RepararBDRunTest, OnlyMissingDatabasesRunsToTheFinalMessage) {
  putDatabase(c() / "Datos", "HOX25.MDB");
  auto dialog = open();
  run(*dialog, "C:\\Datos\\", {false, true, false, false});
  // Nothing to process still ends with the final message, not with the no-database message of the
  // checks.
  EXPECT_TRUE(maintenance_.calls().isEmpty());
  EXPECT_EQ(boxTexts(), (QStringList{kConfirmation, kFinal}));
}

// HOX25.MDB, processed right after GEN25.MDB, fails in three different ways; each row checks that
// the run stops there, reports the error and leaves every file as it was.
TEST_F(RepararBDRunTest, AnErrorStopsTheRunAndLeavesTheRestUntouched) {
  const fs::path datos = c() / "Datos";
  enum Kind { kDamaged, kPassword, kHeldOpen };
  const struct {
    const char* name;
    Kind kind;
    QString description;
  } rows[] = {
      {"damaged", kDamaged, "No se reconoce el formato de la base de datos (página 0, cabecera)."},
      {"another password", kPassword, "Contraseña no válida."},
      {"held open", kHeldOpen, "No se puede usar la base de datos; otro usuario la tiene abierta."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    boxes_.clear();
    const std::string gen = putDatabase(datos, "GEN25.MDB");
    std::string hox = putDatabase(datos, "HOX25.MDB");
    const std::string zum = putDatabase(datos, "ZUM25.MDB");
    if (r.kind == kDamaged) {
      // Overwrites bytes from offset 4 with the UTF-8 text, and hox is read again so the check
      // afterwards compares against the damaged bytes.
      std::fstream f(datos / "HOX25.MDB", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(4);
      f << "Dañado";
      f.close();
      hox = test::readFile(datos / "HOX25.MDB");
    }
    // A maintenance per row, so a password or open hold set for one row does not carry into the
    // next.
    test::ScriptedMaintenance maintenance(fs_);
    if (r.kind == kPassword) maintenance.setPassword("HOX25.MDB", "otra");
    if (r.kind == kHeldOpen) maintenance.holdOpen("HOX25.MDB");
    auto dialog = open(&maintenance);
    run(*dialog, "C:\\Datos", {true, true, true, true});
    ASSERT_EQ(boxes_.boxes().size(), 2);
    EXPECT_EQ(boxes_.boxes()[1].text, "Se ha detectado el siguiente error:\r\n\r\n" +
                                          r.description +
                                          "\r\n\r\nProceso: Reparar Bases de Datos: "
                                          "ProcesoReparacion");
    EXPECT_EQ(boxes_.boxes()[1].title, kInformacion);
    // The run stops at HOX25.MDB, so ZUM25.MDB, which comes after it, is never passed to the
    // maintenance.
    for (const QString& call : maintenance.calls()) EXPECT_FALSE(call.contains("ZUM25"));
    EXPECT_FALSE(test::lbMsg(*dialog)->isVisible());
    // The label is hidden but keeps the text of the step that failed.
    EXPECT_TRUE(test::lbMsg(*dialog)->text().endsWith("C:\\DATOS\\HOX25.MDB"));
    EXPECT_EQ(pointer_.value(), kPointerDefault);
    EXPECT_EQ(test::readFile(datos / "GEN25.MDB"), gen);
    EXPECT_EQ(test::readFile(datos / "HOX25.MDB"), hox);
    EXPECT_EQ(test::readFile(datos / "ZUM25.MDB"), zum);
    EXPECT_FALSE(dialog->running());
  }
}

// A namespace whose copies to one name fail.
class CopyFailingFs final : public WinFs {
 public:
  using WinFs::WinFs;
  QString failingTarget;
  // Destinations are compared without case; an empty failingTarget lets every copy through.
  Status copyFile(const QString& from, const QString& to) const override {
    if (!failingTarget.isEmpty() && to.compare(failingTarget, Qt::CaseInsensitive) == 0)
      return Error::runtime(kErrPermissionDenied);
    return WinFs::copyFile(from, to);
  }
};

TEST_F(RepararBDRunTest, AFailureAtEachFileStepLeavesTheDatabaseAsItWas) {
  // A platform of its own on the failing namespace; it sets no clock override, unlike the
  // fixture's platform.
  CopyFailingFs failing(prefix_.path());
  test::ScriptedFolderChooser chooser(failing);
  RealPlatform real(prefix_.path(), PlatformOverrides{.messageBoxes = &boxes_,
                                                       .mousePointer = &pointer_,
                                                       .fs = &failing,
                                                       .folderChooser = &chooser});
  const fs::path datos = c() / "Datos";
  const struct {
    const char* name;
    std::optional<Step> step;
    bool copy;
  } rows[] = {
      {"repair", Step::kRepair, false},
      {"compaction", Step::kCompact, false},
      {"copy to \\MDB2.CPY", std::nullopt, true},
      {"replacement", Step::kReplace, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    boxes_.clear();
    const std::string gen = putDatabase(datos, "GEN25.MDB");
    const std::string hox = putDatabase(datos, "HOX25.MDB", "reader-V1997-test.mdb");
    test::ScriptedMaintenance maintenance(failing);
    if (r.step) maintenance.failAt(*r.step, "GEN25.MDB");
    // Emptied on the other rows so only the copy row fails at the copy.
    failing.failingTarget = r.copy ? "\\MDB2.CPY" : "";
    pointer_.set(kPointerHourglass);
    RepararBD dialog(real.platform(), nullptr, &maintenance);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    run(dialog, "C:\\Datos", {true, false, false, false});
    ASSERT_EQ(boxes_.boxes().size(), 2);
    EXPECT_TRUE(boxes_.boxes()[1].text.endsWith("Proceso: Reparar Bases de Datos: "
                                                "ProcesoReparacion"));
    EXPECT_EQ(test::readFile(datos / "GEN25.MDB"), gen);
    EXPECT_EQ(test::readFile(datos / "HOX25.MDB"), hox);
    // GEN25.MDB fails first, so HOX25.MDB is never reached.
    for (const QString& call : maintenance.calls()) EXPECT_FALSE(call.contains("HOX25"));
    // what the steps before wrote stays at the root, for the next run to delete
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(datos)) ++entries;
    // Only the two databases in the data folder: no step leaves anything beside them.
    EXPECT_EQ(entries, 2);
  }
}

// The hook fires at the first wait, the pause after GEN25.MDB's repair, and tries to start a
// second run and to close the dialog while the first is still going.
TEST_F(RepararBDRunTest, PressesAndClosesDuringARunWaitForItsEnd) {
  const fs::path datos = c() / "Datos";
  putDatabase(datos, "GEN25.MDB");
  putDatabase(datos, "HOX25.MDB");
  auto dialog = open();
  int waits = 0;
  clock_.onWait = [&] {
    // Only the first wait acts; later waits of the same run pass untouched.
    if (++waits != 1) return;
    // during the pause after the first repair
    QTest::mouseClick(test::cmOp(*dialog, 1), Qt::LeftButton);
    dialog->IniciarReparacion();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    dialog->close();
    // Neither Escape nor close hides the dialog while the run goes on.
    EXPECT_TRUE(dialog->isVisible());
  };
  run(*dialog, "C:\\Datos", {true, false, false, false});
  clock_.onWait = nullptr;
  // Six calls prove the extra presses started no second run.
  EXPECT_EQ(maintenance_.calls().size(), 6);  // one run: GEN25 and HOX25, three steps each
  EXPECT_EQ(boxTexts(), (QStringList{kConfirmation, kFinal}));
  EXPECT_FALSE(dialog->isVisible());  // closed once the run ended
  EXPECT_EQ(pointer_.value(), kPointerDefault);
}

// The pauses must end even though the time of day wraps to zero while waiting.
TEST_F(RepararBDRunTest, PausesEndAcrossMidnight) {
  putDatabase(c() / "Datos", "GEN25.MDB");
  MidnightClock midnight;
  RealPlatform real(prefix_.path(), PlatformOverrides{.messageBoxes = &boxes_,
                                                       .mousePointer = &pointer_,
                                                       .clock = &midnight,
                                                       .fs = &fs_,
                                                       .folderChooser = &chooser_});
  RepararBD dialog(real.platform(), nullptr, &maintenance_);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  run(dialog, "C:\\Datos", {true, false, false, false});
  EXPECT_EQ(boxTexts().value(1), kFinal);
  EXPECT_NEAR(midnight.waited, 0.6, 0.06);  // 0.4 after the repair, 0.2 at the end
  // 86399.9 plus 0.6 s of waiting wraps to about 0.5, so a value under 1.0 shows the clock crossed
  // midnight during the run.
  EXPECT_LT(midnight.now, 1.0);
}

// Without a scripted maintenance, the dialog compacts the database in place; the result must equal
// a separate compaction of the same fixture.
TEST_F(RepararBDRunTest, WithTheEngineTheRunRepairsAndCompactsInPlace) {
  putDatabase(c() / "Datos", "GEN25.MDB");
  // Compacted from a copy: other tests may have the fixture open.
  test::TempDir expected;
  const fs::path copy = expected.path() / "copia.mdb";
  const fs::path compacted = expected.path() / "GEN25.MDB";
  fs::copy_file(test::sharedDir() / "fixtures" / "jet" / "reader-V2003-no-password.mdb", copy);
  // The expected bytes come from compacting a private copy into a temporary folder, named like the
  // database.
  ASSERT_TRUE(jet::compactDatabase(copy, compacted).ok());
  auto dialog = std::make_unique<RepararBD>(platform(), nullptr);  // the DAO engine
  dialog->show();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  // Every box ticked, but only GEN25.MDB exists, so the run ends with the final message after one
  // database.
  run(*dialog, "C:\\Datos", {true, true, true, true});
  EXPECT_EQ(boxTexts(), (QStringList{kConfirmation, kFinal}));
  EXPECT_TRUE(test::readFile(c() / "Datos" / "GEN25.MDB") == test::readFile(compacted));
  // The engine's run also leaves no scratch file at the root of C.
  EXPECT_EQ(scratchAt(c()), QStringList());
}

}  // namespace
}  // namespace kov
