// The directory settings dialog on the offscreen platform, over real
// temporary prefixes: its controls, the first activation's loading and
// defaults, every step of the save, browsing with the real picker, and the
// folder opens. Message boxes are scripted and shell opens recorded.
#define QTEST_QPA_MOUSE_HANDLING
#include "directories/cambiar_dir.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "dialog_driver.h"
#include "directories/form_controls.h"
#include "directories/list_controls.h"
#include "directories/selec_dir.h"
#include "platform/platform.h"
#include "platform/shell/shell.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/winfs/winfs.h"
#include "recording_mouse_pointer.h"
#include "recording_shell.h"
#include "scripted_message_boxes.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

// This is the title every message box in these tests is expected to carry.
const QString kInformacion = QStringLiteral("Información");
const QString kSinProgramas = QStringLiteral(
    "En el directorio de programas seleccionado no están instaladas\r\n"
    "las aplicaciones de KOV Informática.");
const QString kSinDatos = QStringLiteral("Se ha de informar el directorio de datos.");
const QString kPreguntaCrear =
    QStringLiteral("El directorio de datos no existe. ¿Desea crearlo ahora?");

// Twips become pixels at 15 per pixel, with truncation; for example, 645 twips gives 43 pixels,
// the x that the labels are checked against.
QRect twipsRect(int left, int top, int width, int height) {
  return QRect(left / 15, top / 15, width / 15, height / 15);
}

// Each test gets a fresh temporary prefix with C:\KOV\DATOS and the Kov2025 launcher, and a real
// platform whose message boxes, shell and mouse pointer are replaced by fakes that record or
// script.
class CambiarDirTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(prefix_.driveC() / "KOV" / "DATOS");
    test::writeFile(prefix_.driveC() / "KOV" / "Kov2025", "#!/bin/sh\n", fs::perms(0755));
    PlatformOverrides overrides;
    overrides.messageBoxes = &boxes_;
    overrides.shell = &shell_;
    overrides.mousePointer = &pointer_;
    real_ = std::make_unique<RealPlatform>(prefix_.path(), overrides);
    // The picker's shared result is a global, so it is emptied here to stop one test's choice from
    // reaching the next.
    DirectorioSeleccionado.clear();
  }

  void TearDown() override {
    // The dialog holds a reference to the platform, so it must be destroyed first.
    dialog_.reset();
    real_.reset();
    // Widgets deleted with deleteLater only go away once their deferred-delete events run, so
    // these are flushed before checking that no window was left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a top-level window was left";
  }

  Platform& platform() { return real_->platform(); }
  fs::path iniPath() const { return prefix_.driveC() / "windows" / "KOV.Ini"; }
  void writeIni(const std::string& body) { test::writeFile(iniPath(), body); }
  std::string ini() const { return test::readFile(iniPath()); }

  // Shows the dialog (as the main window does, after the hourglass) and
  // waits for its first activation.
  CambiarDir& open(QString exeDir = QStringLiteral("C:\\KOV")) {
    // The hourglass is set before the dialog exists, as the main window does, so the first
    // activation can be seen restoring the default pointer.
    platform().mousePointer.set(kPointerHourglass);
    dialog_ = std::make_unique<CambiarDir>(platform(),
                                           CambiarDir::Environment{exeDir, QStringLiteral("Kov2025")});
    dialog_->show();
    dialog_->activateWindow();
    // EXPECT is used instead of ASSERT because this helper returns a reference and ASSERT cannot
    // be used there.
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    return *dialog_;
  }

  template <typename T = QWidget>
  T* control(const char* name) {
    // A missing control records a failure naming it, and the null pointer is still returned to the
    // caller.
    T* w = dialog_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Index 0 is the data box and index 1 is the programs box.
  QLineEdit* box(int index) { return control<QLineEdit>(index == 0 ? "Cmp(0)" : "Cmp(1)"); }
  void click(const char* name) { QTest::mouseClick(control(name), Qt::LeftButton); }
  // Types `text` over the whole text of a box.
  void type(int index, const QString& text) {
    QLineEdit* b = box(index);
    b->setFocus();
    // Selecting all first makes the typing replace the old text instead of adding to it.
    b->selectAll();
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    // For empty text, Delete removes the selection and leaves the box blank.
    if (text.isEmpty())
      QTest::keyClick(b, Qt::Key_Delete);
    else if (ascii)
      QTest::keyClicks(b, text);
    else
      b->insert(text);  // as an input method would: Qt Test types ASCII only
  }
  // Closing only hides the dialog, so result() and its children can still be read until dialog_ is
  // reset.
  bool closed() const { return !dialog_->isVisible(); }

  // The prefix is declared first so it is destroyed last, after the dialog and the platform that
  // use its files.
  test::TempPrefix prefix_;
  test::WorkingDirectoryGuard cwd_;
  ScriptedMessageBoxes boxes_;
  RecordingShell shell_;
  RecordingMousePointer pointer_;
  std::unique_ptr<RealPlatform> real_;
  std::unique_ptr<CambiarDir> dialog_;
};

// ---- Window and controls ----------------------------------------------------

TEST_F(CambiarDirTest, ControlsHaveTheirPlacesLooksNamesAndTabOrder) {
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  CambiarDir& d = open();
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Cambiar Directorio de Datos"));
  // The window size is fixed, and the check is exact.
  EXPECT_EQ(d.size(), QSize(534, 213));
  EXPECT_TRUE(d.font().bold());

  const struct {
    const char* name;
    QRect place;
  } places[] = {
      {"Cmp(1)", twipsRect(645, 885, 6195, 260)},     {"Img(1)", twipsRect(6870, 855, 300, 300)},
      {"Image2", twipsRect(7215, 870, 225, 270)},     {"Cmp(0)", twipsRect(645, 1620, 6195, 260)},
      {"Img(0)", twipsRect(6870, 1590, 300, 300)},    {"Image1", twipsRect(7215, 1605, 225, 270)},
      {"Shape1(1)", twipsRect(285, 270, 7395, 2025)}, {"CmOp(1)", twipsRect(2730, 2580, 1200, 345)},
      {"CmOp(0)", twipsRect(4020, 2580, 1200, 345)},
  };
  // Each control must sit within one pixel of its twip rectangle, to allow for truncation in the
  // conversion.
  for (const auto& p : places) {
    QWidget* w = control(p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->x(), p.place.x(), 1) << p.name;
    EXPECT_NEAR(w->y(), p.place.y(), 1) << p.name;
    EXPECT_NEAR(w->width(), p.place.width(), 1) << p.name;
    EXPECT_NEAR(w->height(), p.place.height(), 1) << p.name;
  }
  EXPECT_EQ(control<RectangleOutline>("Shape1(1)")->borderColor(), QColor(0xF0, 0xAA, 0x31));

  const struct {
    const char* name;
    QString text;
    int top;
  } labels[] = {
      {"Lb(3)", QStringLiteral("Directorio donde están instalados los programas (*.EXE)"), 630},
      {"Lb(2)", QStringLiteral("Directorio donde están los datos"), 1365},
  };
  for (const auto& l : labels) {
    QLabel* label = control<QLabel>(l.name);
    EXPECT_EQ(label->text(), l.text);
    // Both labels start at x 43, which is 645 twips, the same left edge as the boxes.
    EXPECT_EQ(label->pos(), QPoint(43, l.top / 15));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0x63, 0x68, 0x9A));
    EXPECT_EQ(label->font().pointSizeF(), 9.0);
    // A label narrower than its size hint would cut off its text.
    EXPECT_GE(label->width(), label->sizeHint().width()) << "sized to its text";
  }
  for (int i = 0; i < 2; ++i) {
    QLineEdit* b = box(i);
    EXPECT_FALSE(b->hasFrame());
    EXPECT_EQ(b->palette().color(QPalette::Base), QColor(0xFC, 0xEE, 0xD5));
    EXPECT_EQ(b->palette().color(QPalette::Text), QColor(0x40, 0x40, 0x40));
    EXPECT_EQ(b->font().pointSizeF(), 9.0);
    EXPECT_FALSE(b->font().bold());
  }
  // Accessible names: boxes after their labels, pictures after their tooltips,
  // buttons after their text.
  const struct {
    const char* name;
    QString tooltip;
    QString accessible;
  } names[] = {
      {"Cmp(1)", {}, QStringLiteral("Directorio donde están instalados los programas (*.EXE)")},
      {"Cmp(0)", {}, QStringLiteral("Directorio donde están los datos")},
      {"Img(1)", QStringLiteral(" Ver el contenido de este directorio ... "),
       QStringLiteral("Ver el contenido de este directorio ...")},
      {"Img(0)", QStringLiteral(" Ver el contenido de este directorio ... "),
       QStringLiteral("Ver el contenido de este directorio ...")},
      {"Image2", QStringLiteral(" Cambiar el directorio de programas ... "),
       QStringLiteral("Cambiar el directorio de programas ...")},
      {"Image1", QStringLiteral(" Cambiar el directorio de datos ... "),
       QStringLiteral("Cambiar el directorio de datos ...")},
      {"CmOp(1)", {}, QStringLiteral("Aceptar")},
      {"CmOp(0)", {}, QStringLiteral("Salir")},
  };
  for (const auto& n : names) {
    QWidget* w = control(n.name);
    EXPECT_EQ(w->toolTip(), n.tooltip) << n.name;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), n.accessible) << n.name;
    // Only controls with a tooltip are checked for the what's-this cursor.
    if (!n.tooltip.isEmpty()) {
      EXPECT_EQ(w->cursor().shape(), Qt::WhatsThisCursor) << n.name;
    }
  }
  for (const char* button : {"CmOp(0)", "CmOp(1)"}) {
    EXPECT_EQ(control(button)->font().pointSizeF(), 8.25) << button;
    EXPECT_FALSE(control(button)->font().bold()) << button;
  }
  // Because Aceptar is the default button, Enter in either box accepts the dialog, as a later test
  // checks.
  EXPECT_TRUE(control<QPushButton>("CmOp(1)")->isDefault());
  EXPECT_EQ(control<QPushButton>("CmOp(1)")->text(), QStringLiteral("&Aceptar"));
  EXPECT_EQ(control<QPushButton>("CmOp(0)")->text(), QStringLiteral("&Salir"));

  // The data box has the focus, its text selected; Tab runs from the top.
  EXPECT_EQ(QApplication::focusWidget(), box(0));
  EXPECT_EQ(box(0)->selectedText(), box(0)->text());
  // Tab from the data box goes to Aceptar, then Salir, then the programs box, and then wraps back
  // to the data box.
  const char* order[] = {"CmOp(1)", "CmOp(0)", "Cmp(1)", "Cmp(0)"};
  for (const char* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control(next)) << next;
  }
  // Backtab from the data box reaches the programs box, and gaining focus selects all of its text.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), box(1));
  EXPECT_EQ(box(1)->selectedText(), QStringLiteral("C:\\KOV\\")) << "focus selects the whole text";
}

// ---- First activation -------------------------------------------------------

TEST_F(CambiarDirTest, FirstActivationLoadsTheKeysAndWritesMissingOnesAsBuilt) {
  // The cases show the rules together: boxes show the keys in upper case, the file keeps their
  // case, and each missing key is appended with the executable folder plus a backslash, and for
  // data also plus DATOS.
  const struct Case {
    const char* what;
    std::optional<std::string> ini;  // none: no file
    QString exeDir;
    QString programas, datos;  // the boxes
    std::string written;       // the file afterwards
  } cases[] = {
      {"no file", std::nullopt, QStringLiteral("C:\\Kov"), QStringLiteral("C:\\KOV\\"),
       QStringLiteral("C:\\KOV\\DATOS\\"),
       "[General]\r\nPathAplicacion=C:\\Kov\\\r\nPathDatos=C:\\Kov\\DATOS\\\r\n"},
      {"an empty file", "", QStringLiteral("C:\\Kov"), QStringLiteral("C:\\KOV\\"),
       QStringLiteral("C:\\KOV\\DATOS\\"),
       "[General]\r\nPathAplicacion=C:\\Kov\\\r\nPathDatos=C:\\Kov\\DATOS\\\r\n"},
      {"both keys, lower case",
       "[General]\r\nPathAplicacion=c:\\prog\\\r\nPathDatos=d:\\datos\\\r\n",
       QStringLiteral("C:\\KOV"), QStringLiteral("C:\\PROG\\"), QStringLiteral("D:\\DATOS\\"),
       "[General]\r\nPathAplicacion=c:\\prog\\\r\nPathDatos=d:\\datos\\\r\n"},
      {"data key only", "[General]\r\nPathDatos=d:\\datos\\\r\n", QStringLiteral("C:\\Kov"),
       QStringLiteral("C:\\KOV\\"), QStringLiteral("D:\\DATOS\\"),
       "[General]\r\nPathDatos=d:\\datos\\\r\nPathAplicacion=C:\\Kov\\\r\n"},
      {"executable at a drive root", std::nullopt, QStringLiteral("C:\\"), QStringLiteral("C:\\"),
       QStringLiteral("C:\\DATOS\\"),
       "[General]\r\nPathAplicacion=C:\\\r\nPathDatos=C:\\DATOS\\\r\n"},
  };
  // All cases share one fixture, so each one resets the file, the global and the pointer baseline
  // before opening a new dialog.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing a file that is not there is harmless, so the no-file cases start from a clean state
    // too.
    fs::remove(iniPath());
    if (c.ini) writeIni(*c.ini);
    // The global is set to a non-empty value so the test can see that the first activation empties
    // it.
    DirectorioSeleccionado = QStringLiteral("resto");
    // Only the pointer changes made after this point are compared, so pointer history from earlier
    // cases does not count.
    const qsizetype pointers = pointer_.history().size();
    CambiarDir& d = open(c.exeDir);
    EXPECT_EQ(box(1)->text(), c.programas);
    EXPECT_EQ(box(0)->text(), c.datos);
    EXPECT_EQ(ini(), c.written);
    EXPECT_TRUE(DirectorioSeleccionado.isEmpty());
    EXPECT_EQ(pointer_.history().mid(pointers),
              (QList<int>{kPointerHourglass, kPointerDefault}));
    // A later activation loads nothing again.
    writeIni("[General]\r\nPathAplicacion=X:\\\r\nPathDatos=X:\\\r\n");
    d.hide();
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    EXPECT_EQ(box(1)->text(), c.programas);
    // The next case needs a fresh dialog so that its show is a first activation again.
    dialog_.reset();
  }
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

// The program's folder on no drive of the prefix (no Z:, the program
// outside drive_c) gives no defaults: a missing key leaves its box empty and
// nothing is written, and the user is told why, once per opening; keys that
// are there are shown as they are.
TEST_F(CambiarDirTest, FirstActivationFromAFolderNoDriveCoversWritesNoDefaults) {
  // Without the Z: drive, the test executable's folder is on no drive of the prefix, so no Windows
  // path can be made for it.
  fs::remove(prefix_.path() / "dosdevices" / "z:");
  // The expected message includes the executable's real folder and the prefix path, separated by
  // double carriage returns.
  const QString told =
      QStringLiteral("La carpeta del programa no está en ninguna unidad del prefijo de Wine, y los "
                     "programas de Windows de ORBANTE no pueden llegar a ella:\r\r") +
      QCoreApplication::applicationDirPath() + QStringLiteral("\r\rPrefijo de Wine: ") +
      QString::fromStdString(prefix_.path().string()) +
      QStringLiteral("\r\rInstale el programa en una carpeta de una unidad del prefijo (la orden "
                     "kov2025-install lo hace), o añada al prefijo una unidad que lleve a esa "
                     "carpeta, y vuelva a iniciarlo.");
  const struct Case {
    const char* what;
    std::optional<std::string> ini;
    QString programas, datos;
    bool told;
  } cases[] = {
      {"no file", std::nullopt, QString(), QString(), true},
      {"data key only", "[General]\r\nPathDatos=d:\\datos\\\r\n", QString(),
       QStringLiteral("D:\\DATOS\\"), true},
      {"both keys", "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=d:\\datos\\\r\n",
       QStringLiteral("C:\\KOV\\"), QStringLiteral("D:\\DATOS\\"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    fs::remove(iniPath());
    if (c.ini) writeIni(*c.ini);
    open(QString());  // the running executable's own folder
    EXPECT_EQ(box(1)->text(), c.programas);
    EXPECT_EQ(box(0)->text(), c.datos);
    // The file must be left as it was; when there was no file, the test expects reading to give
    // empty text.
    EXPECT_EQ(ini(), c.ini.value_or(""));
    // The message appears only when the programs key is missing, because only then is a default
    // from the executable folder needed.
    if (c.told) {
      ASSERT_EQ(boxes_.boxes().size(), 1);
      EXPECT_EQ(boxes_.boxes()[0].title, kInformacion);
      EXPECT_EQ(boxes_.boxes()[0].icon, MessageIcon::kExclamation);
      EXPECT_EQ(boxes_.boxes()[0].text, told);
    } else {
      EXPECT_TRUE(boxes_.boxes().isEmpty());
    }
    dialog_.reset();
  }
}

// ---- Saving -----------------------------------------------------------------

TEST_F(CambiarDirTest, AceptarChecksBothDirectoriesStepByStep) {
  // Every case starts from this content, so a case's expected file shows which keys it managed to
  // write.
  const std::string before =
      "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n";
  fs::create_directories(prefix_.driveC() / "OTRO");
  fs::create_directories(prefix_.driveC() / "PROG");
  // The launcher here is in lower case and has an extension, so finding it does not depend on case
  // or extension.
  test::writeFile(prefix_.driveC() / "PROG" / "kov2025.exe", "MZ");
  fs::create_directories(prefix_.driveC() / "VACIO");
  // A different program in VACIO does not count as the launcher.
  test::writeFile(prefix_.driveC() / "VACIO" / "ZUM2025.exe", "MZ");
  // A plain file named FICHERO makes creating a data folder beneath it fail.
  test::writeFile(prefix_.driveC() / "FICHERO", "x");
  // A box's icon and buttons default to information and OK, so most cases give only the text.
  struct Box {
    QString text;
    MessageIcon icon = MessageIcon::kInformation;
    MessageButtons buttons = MessageButtons::kOk;
  };
  const struct Case {
    const char* what;
    QString programas, datos;  // typed
    QList<int> answers;        // to the boxes, in order
    QList<Box> shown;
    bool closes;
    const char* focus;  // where the focus is afterwards (when open); the click put it on CmOp(1)
    QString programasAfter, datosAfter;
    std::string written;
  } cases[] = {
      {"blank programs directory",
       QStringLiteral("   "),
       QStringLiteral("C:\\OTRO\\"),
       {},
       {{QStringLiteral("Se ha de informar un directorio de programas.")}},
       false,
       "Cmp(1)",
       QStringLiteral("   "),
       QStringLiteral("C:\\OTRO\\"),
       before},
      {"programs directory without the launcher",
       QStringLiteral("C:\\VACIO"),
       QStringLiteral("C:\\OTRO\\"),
       {},
       {{kSinProgramas}},
       false,
       "Cmp(1)",
       QStringLiteral("C:\\VACIO\\"),
       QStringLiteral("C:\\OTRO\\"),
       before},
      {"programs directory missing",
       QStringLiteral("C:\\NADA\\"),
       QStringLiteral("C:\\OTRO\\"),
       {},
       {{kSinProgramas}},
       false,
       "Cmp(1)",
       QStringLiteral("C:\\NADA\\"),
       QStringLiteral("C:\\OTRO\\"),
       before},
      {"no backslash, launcher without extension",
       QStringLiteral("C:\\KOV"),
       QStringLiteral("C:\\OTRO"),
       {},
       {},
       true,
       nullptr,
       QStringLiteral("C:\\KOV\\"),
       QStringLiteral("C:\\OTRO\\"),
       "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\OTRO\\\r\n"},
      {"launcher named in another case, with extension",
       QStringLiteral("c:\\prog\\"),
       QStringLiteral("c:\\otro\\"),
       {},
       {},
       true,
       nullptr,
       QStringLiteral("c:\\prog\\"),
       QStringLiteral("c:\\otro\\"),
       "[General]\r\nPathAplicacion=c:\\prog\\\r\nPathDatos=c:\\otro\\\r\n"},
      {"programs directory that cp1252 cannot name",
       QStringLiteral("C:\\Прог\\"),
       QStringLiteral("C:\\OTRO\\"),
       {},
       {{QStringLiteral("El nombre del directorio tiene caracteres que los programas de Windows "
                        "no pueden usar:\r\rC:\\Прог\\\r\rElija un directorio cuyo nombre solo "
                        "tenga letras, números y signos del alfabeto occidental.")}},
       false,
       "Cmp(1)",
       QStringLiteral("C:\\Прог\\"),
       QStringLiteral("C:\\OTRO\\"),
       before},
      {"data directory that cp1252 cannot name",
       QStringLiteral("C:\\PROG\\"),
       QStringLiteral("C:\\Данные"),
       {},
       {{QStringLiteral("El nombre del directorio tiene caracteres que los programas de Windows "
                        "no pueden usar:\r\rC:\\Данные\\\r\rElija un directorio cuyo nombre "
                        "solo tenga letras, números y signos del alfabeto occidental.")}},
       false,
       "Cmp(0)",
       QStringLiteral("C:\\PROG\\"),
       QStringLiteral("C:\\Данные\\"),
       "[General]\r\nPathAplicacion=C:\\PROG\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n"},
      {"blank data directory",
       QStringLiteral("C:\\PROG\\"),
       QString(),
       {},
       {{kSinDatos}},
       false,
       "Cmp(0)",
       QStringLiteral("C:\\PROG\\"),
       QString(),
       "[General]\r\nPathAplicacion=C:\\PROG\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n"},
      {"missing data directory, answer No",
       QStringLiteral("C:\\PROG\\"),
       QStringLiteral("C:\\NUEVO\\DATOS"),
       {kAnswerNo},
       {{kPreguntaCrear, MessageIcon::kQuestion, MessageButtons::kYesNo}},
       false,
       "Cmp(0)",
       QStringLiteral("C:\\PROG\\"),
       QStringLiteral("C:\\NUEVO\\DATOS\\"),
       "[General]\r\nPathAplicacion=C:\\PROG\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n"},
      {"missing data directory, answer Yes",
       QStringLiteral("C:\\PROG\\"),
       QStringLiteral("C:\\NUEVO\\DATOS"),
       {kAnswerYes},
       {{kPreguntaCrear, MessageIcon::kQuestion, MessageButtons::kYesNo}},
       true,
       nullptr,
       QStringLiteral("C:\\PROG\\"),
       QStringLiteral("C:\\NUEVO\\DATOS\\"),
       "[General]\r\nPathAplicacion=C:\\PROG\\\r\nPathDatos=C:\\NUEVO\\DATOS\\\r\n"},
      {"data directory below a file",
       QStringLiteral("C:\\PROG\\"),
       QStringLiteral("C:\\FICHERO\\DATOS\\"),
       {kAnswerYes},
       {{kPreguntaCrear, MessageIcon::kQuestion, MessageButtons::kYesNo},
        {QStringLiteral("Se ha producido un error al intentar crear el directorio:\r\r"
                        "C:\\FICHERO\\DATOS\\")}},
       false,
       "CmOp(1)",
       QStringLiteral("C:\\PROG\\"),
       QStringLiteral("C:\\FICHERO\\DATOS\\"),
       "[General]\r\nPathAplicacion=C:\\PROG\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n"},
      {"data directory on a drive that does not exist",
       QStringLiteral("C:\\PROG\\"),
       QStringLiteral("Q:\\DATOS\\"),
       {kAnswerYes},
       {{kPreguntaCrear, MessageIcon::kQuestion, MessageButtons::kYesNo},
        {QStringLiteral("Se ha producido un error al intentar crear el directorio:\r\r"
                        "Q:\\DATOS\\")}},
       false,
       "CmOp(1)",
       QStringLiteral("C:\\PROG\\"),
       QStringLiteral("Q:\\DATOS\\"),
       "[General]\r\nPathAplicacion=C:\\PROG\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeIni(before);
    boxes_.clear();
    // Answers are queued in the order the boxes will ask for them.
    for (int answer : c.answers) boxes_.enqueue(answer);
    open();
    type(1, c.programas);
    type(0, c.datos);
    // the focus stays in the box typed last unless a step moves it
    click("CmOp(1)");
    EXPECT_EQ(closed(), c.closes);
    if (c.closes) {
      EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    }
    // ASSERT is used here so the indexing below cannot go past the boxes that were recorded.
    ASSERT_EQ(boxes_.boxes().size(), c.shown.size());
    for (qsizetype i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(boxes_.boxes()[i].title, kInformacion);
      EXPECT_EQ(boxes_.boxes()[i].text, c.shown[i].text);
      EXPECT_EQ(boxes_.boxes()[i].icon, c.shown[i].icon);
      EXPECT_EQ(boxes_.boxes()[i].buttons, c.shown[i].buttons);
    }
    // Focus is checked only for cases where the dialog stays open.
    if (c.focus) {
      EXPECT_EQ(dialog_->focusWidget(), control(c.focus));
    }
    EXPECT_EQ(box(1)->text(), c.programasAfter);
    EXPECT_EQ(box(0)->text(), c.datosAfter);
    EXPECT_EQ(ini(), c.written);
    dialog_.reset();
  }
  // Only the Yes case could have created this folder, and it was created together with its missing
  // parent, NUEVO.
  EXPECT_TRUE(fs::is_directory(prefix_.driveC() / "NUEVO" / "DATOS"));
}

TEST_F(CambiarDirTest, SuccessLeavesTheCurrentDirectoryInTheDataDirectory) {
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  open();
  click("CmOp(1)");
  ASSERT_TRUE(closed());
  // After a successful save, the current directory is the data folder without the trailing
  // backslash.
  EXPECT_EQ(platform().fs.currentDirectory(), QStringLiteral("C:\\KOV\\DATOS"));
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

// A settings file that cannot be written: the user is told, the focus goes
// back to the box and the dialog stays open.
TEST_F(CambiarDirTest, AFailedWriteIsToldAndTheDialogStaysOpen) {
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  open();
  const fs::path windows = prefix_.driveC() / "windows";
  // Replacing the windows folder with a plain file makes KOV.Ini impossible to write.
  fs::remove_all(windows);
  test::writeFile(windows, "not a folder");
  click("CmOp(1)");
  EXPECT_FALSE(closed());
  ASSERT_EQ(boxes_.boxes().size(), 1);
  EXPECT_EQ(boxes_.boxes()[0].title, kInformacion);
  EXPECT_EQ(boxes_.boxes()[0].text,
            QStringLiteral("No se ha podido guardar el directorio en el fichero KOV.Ini del "
                           "directorio de Windows."));
  // The programs key is written first, so its failure sends the focus back to the programs box.
  EXPECT_EQ(dialog_->focusWidget(), box(1)) << "the first write failed";
  // The failed save did not touch the file that stands in the way.
  EXPECT_EQ(test::readFile(windows), "not a folder");
}

TEST_F(CambiarDirTest, EnterSavesWhileEscapeSalirAndTheCloseBoxSaveNothing) {
  const std::string before =
      "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n";
  fs::create_directories(prefix_.driveC() / "OTRO");
  const struct {
    const char* what;
    // Each action receives the fixture so it can use box, click and dialog_.
    std::function<void(CambiarDirTest&)> act;
    bool saves;
  } cases[] = {
      {"Enter in the data box",
       [](CambiarDirTest& t) { QTest::keyClick(t.box(0), Qt::Key_Return); }, true},
      {"Enter in the programs box",
       [](CambiarDirTest& t) { QTest::keyClick(t.box(1), Qt::Key_Enter); }, true},
      {"Escape", [](CambiarDirTest& t) { QTest::keyClick(t.box(0), Qt::Key_Escape); }, false},
      {"Salir", [](CambiarDirTest& t) { t.click("CmOp(0)"); }, false},
      {"close box", [](CambiarDirTest& t) { t.dialog_->close(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeIni(before);
    open();
    type(0, QStringLiteral("C:\\OTRO\\"));
    c.act(*this);
    EXPECT_TRUE(closed());
    // Saving ends with Accepted, and every other way out ends with Rejected and leaves the file
    // unchanged.
    EXPECT_EQ(dialog_->result(), c.saves ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(ini(), c.saves ? "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\OTRO\\\r\n"
                             : before);
    dialog_.reset();
  }
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

// ---- Browsing ---------------------------------------------------------------

TEST_F(CambiarDirTest, BrowsingStartsThePickerFromTheBoxOrItsDefault) {
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  // VOQ2025.EXE gives the *.EXE pattern something to list, while leeme.txt only shows up under
  // *.*.
  test::writeFile(prefix_.driveC() / "KOV" / "VOQ2025.EXE", "MZ");
  test::writeFile(prefix_.driveC() / "KOV" / "leeme.txt", "x");
  test::writeFile(prefix_.driveC() / "raiz.txt", "x");
  const struct Case {
    const char* what;
    const char* image;
    int index;
    QString inBox;      // before browsing
    QString pickerCmp;  // the picker's box at its activation
    QStringList files;  // the picker's file list
    QString pattern;
  } cases[] = {
      {"programs, blank box",
       "Image2",
       1,
       QStringLiteral("  "),
       QStringLiteral("C:\\KOV"),
       {QStringLiteral("VOQ2025.EXE")},
       QStringLiteral("*.EXE")},
      {"data, blank box",
       "Image1",
       0,
       QString(),
       QStringLiteral("C:\\"),
       {QStringLiteral("raiz.txt")},
       QStringLiteral("*.*")},
      {"programs, box with a directory",
       "Image2",
       1,
       QStringLiteral("c:\\kov\\datos\\"),
       QStringLiteral("C:\\KOV\\DATOS"),
       {},
       QStringLiteral("*.EXE")},
      {"data, box with a directory",
       "Image1",
       0,
       QStringLiteral("C:\\KOV"),
       QStringLiteral("C:\\KOV"),
       {QStringLiteral("Kov2025"), QStringLiteral("leeme.txt"), QStringLiteral("VOQ2025.EXE")},
       QStringLiteral("*.*")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    box(c.index)->setText(c.inBox);
    QString cmp, pattern;
    QStringList files;
    QList<int> pointers;
    test::ModalScript script;
    script.then(QStringLiteral("SelecDir"), [&](QDialog& picker) {
      cmp = picker.findChild<QLineEdit*>(QStringLiteral("Cmp"))->text();
      auto* fileList = picker.findChild<FileList*>(QStringLiteral("File1"));
      files = fileList->names();
      pattern = fileList->pattern();
      // The last two pointer changes, read while the picker is showing, must be the hourglass and
      // then the default pointer.
      pointers =
          pointer_.history().mid(pointer_.history().size() - 2);
      // The picker's box is changed and then Salir is pressed, so the test can check that a
      // cancelled choice never reaches the dialog.
      picker.findChild<QLineEdit*>(QStringLiteral("Cmp"))->setText(QStringLiteral("C:\\OTRA"));
      QTest::mouseClick(picker.findChild<QPushButton*>(QStringLiteral("CmOp(0)")), Qt::LeftButton);
    });
    // The click blocks in the picker's modal loop until the script has cancelled the picker.
    click(c.image);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(cmp, c.pickerCmp);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(pattern, c.pattern);
    EXPECT_EQ(pointers, (QList<int>{kPointerHourglass, kPointerDefault}));
    // cancelled: the box as it was, the focus in it
    EXPECT_EQ(box(c.index)->text(), c.inBox);
    EXPECT_EQ(dialog_->focusWidget(), box(c.index));
    EXPECT_TRUE(DirectorioSeleccionado.isEmpty());
    dialog_.reset();
  }
}

TEST_F(CambiarDirTest, AcceptingThePickerPutsItsChoiceInTheBox) {
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  fs::create_directories(prefix_.driveC() / "Datos2025");
  const struct Case {
    const char* what;
    const char* image;
    int index;
    std::function<void(QDialog&)> choose;
    QString chosen;
  } cases[] = {
      {"a subdirectory clicked", "Image1", 0,
       [](QDialog& picker) {
         auto* dirs = picker.findChild<DirectoryList*>(QStringLiteral("Dir1"));
         // from C:\KOV\DATOS: up to the root, then into Datos2025
         QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {},
                           dirs->visualItemRect(dirs->item(0)).center());
         for (int i = 0; i < dirs->subdirectoryCount(); ++i) {
           if (dirs->entry(i).endsWith(QStringLiteral("Datos2025"))) {
             QTest::mouseClick(
                 dirs->viewport(), Qt::LeftButton, {},
                 dirs->visualItemRect(dirs->item(dirs->ancestorCount() + i)).center());
             break;
           }
         }
       },
       QStringLiteral("C:\\Datos2025")},
      {"the drive root", "Image2", 1,
       [](QDialog& picker) {
         auto* dirs = picker.findChild<DirectoryList*>(QStringLiteral("Dir1"));
         QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {},
                           dirs->visualItemRect(dirs->item(0)).center());
       },
       QStringLiteral("C:\\")},
      {"a typed path that does not exist", "Image1", 0,
       [](QDialog& picker) {
         auto* cmp = picker.findChild<QLineEdit*>(QStringLiteral("Cmp"));
         cmp->selectAll();
         QTest::keyClicks(cmp, QStringLiteral("D:\\NO\\EXISTE"));
       },
       QStringLiteral("D:\\NO\\EXISTE")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    test::ModalScript script;
    script.then(QStringLiteral("SelecDir"), [&](QDialog& picker) {
      c.choose(picker);
      QTest::mouseClick(picker.findChild<QPushButton*>(QStringLiteral("CmOp(1)")), Qt::LeftButton);
    });
    click(c.image);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(box(c.index)->text(), c.chosen);
    EXPECT_EQ(dialog_->focusWidget(), box(c.index));
    // The dialog empties the shared global once it has copied the choice into the box.
    EXPECT_TRUE(DirectorioSeleccionado.isEmpty()) << "emptied after use";
    EXPECT_FALSE(closed());
    dialog_.reset();
  }
}

// ---- Folder opens -----------------------------------------------------------

TEST_F(CambiarDirTest, FolderPicturesOpenTheTypedTextAsAFolderOnly) {
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  open();
  // The programs box now holds a file's path, not a folder's.
  type(1, QStringLiteral("C:\\KOV\\Kov2025"));
  // The first request succeeds and the second fails with path-not-found.
  shell_.script({Status::OK(), Error::runtime(kErrPathNotFound)});
  click("Img(0)");
  click("Img(1)");
  ASSERT_EQ(shell_.requests().size(), 2u);
  EXPECT_TRUE(shell_.requests()[0].folder);
  EXPECT_EQ(shell_.requests()[0].target, QStringLiteral("C:\\KOV\\DATOS\\"));
  EXPECT_TRUE(shell_.requests()[1].folder);
  // The typed file path is still sent as a folder request, unchanged.
  EXPECT_EQ(shell_.requests()[1].target, QStringLiteral("C:\\KOV\\Kov2025"));
  EXPECT_TRUE(boxes_.boxes().isEmpty()) << "a refusal goes unreported";
  EXPECT_FALSE(closed());
}

}  // namespace
}  // namespace kov
