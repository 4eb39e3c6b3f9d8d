// The main window on the offscreen platform: load, layout, the directories
// shown and written, each click's path, the resize clamp, the highlight and
// the links. Real services over a temporary prefix; message boxes scripted,
// shell opens, program starts and activations recorded.
// Mouse events go through the window system, reaching the control under the
// pointer as a real pointer would.
#define QTEST_QPA_MOUSE_HANDLING

#include "launcher/kov_inicio.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>

#include "launcher/addresses.h"
#include "launcher/rounded_frame.h"
#include "platform/platform.h"
#include "platform/process/processes.h"
#include "platform/process/start_failure.h"
#include "platform/shell/shell.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/winfs/winfs.h"
#include "qstring_print.h"
#include "recording_processes.h"
#include "recording_mouse_pointer.h"
#include "recording_shell.h"
#include "scripted_message_boxes.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

// Every design coordinate in this file is in twips and becomes pixels by integer division by this
// value; for example, 5730 twips gives 382 pixels and 13740 gives 916.
constexpr int kPx = 15;  // twips per pixel

// Divides each of the four values on its own, truncating, so the width is not recomputed from a
// rounded right edge. For example, twipsRect(5730, 2760, 4050, 1080) is QRect(382, 184, 270, 72),
// which is Im(0)'s place and the size of its ordinary picture.
QRect twipsRect(int left, int top, int width, int height) {
  return QRect(left / kPx, top / kPx, width / kPx, height / kPx);
}

// Binary mode keeps every \r\n and single-byte letter exactly as written, which the settings
// comparisons depend on. A file that cannot be opened reads as an empty string, which is how "no
// file" is compared.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates, so a rewrite replaces the whole file. Binary mode writes \r\n and bytes such as \xf1
// unchanged.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Answers the next modal dialog: records its caption and the pointer value at
// that moment, then closes it.
class ModalCloser {
 public:
  // The click that opens a modal dialog does not return until the dialog closes, so the 10 ms
  // timer does the closing from inside the dialog's own event loop. The timer is a member, so it
  // stops firing when the closer is destroyed. The pointer passed in must outlive the closer.
  explicit ModalCloser(MousePointer& pointer) : pointer_(pointer) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // No modal dialog yet: this tick does nothing, and polling continues.
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      captions_ << modal->windowTitle();
      pointers_ << pointer_.value();
      // Closing ends the dialog's loop, so the click that opened it can return.
      modal->close();
    });
    timer_.start();
  }
  // The captions and pointer values are parallel lists, with one entry per dialog closed, in the
  // order the dialogs appeared.
  const QStringList& captions() const { return captions_; }
  const QList<int>& pointers() const { return pointers_; }

 private:
  MousePointer& pointer_;
  QTimer timer_;
  QStringList captions_;
  QList<int> pointers_;
};

// Real file services run over a temporary prefix, while process starts and activations, shell
// opens and pointer changes are recorded and message boxes are scripted. Everything reaches the
// window through one RealPlatform built from overrides.
class KovInicioTest : public ::testing::Test {
 protected:
  // TearDown puts the working directory back, whatever a test's directory changes through the
  // platform did.
  void SetUp() override {
    savedCwd_ = fs::current_path();
    // C:\KOV exists in every test because open() uses it as the default program folder, and the
    // first-start cases expect DATOS to be made inside it.
    fs::create_directories(prefix_.driveC() / "KOV");
    winfs_ = std::make_unique<WinFs>(prefix_.path());
    // RecordingProcesses borrows the WinFs and RealPlatform borrows both, so the order of
    // construction here and the member order (destroyed in reverse) keep each borrower going away
    // before what it refers to.
    processes_ = std::make_unique<RecordingProcesses>(*winfs_);
    PlatformOverrides overrides;
    overrides.messageBoxes = &boxes_;
    overrides.shell = &shell_;
    overrides.mousePointer = &pointer_;
    overrides.fs = winfs_.get();
    overrides.processes = processes_.get();
    real_ = std::make_unique<RealPlatform>(prefix_.path(), overrides);
  }

  // The window holds the platform, so the window goes first.
  void TearDown() override {
    window_.reset();
    real_.reset();
    // Widgets released with deleteLater only die when deferred deletes are processed. Without this
    // step, a released dialog would still count as a top-level window in the check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a top-level window was left";
    fs::current_path(savedCwd_);
  }

  Platform& platform() { return real_->platform(); }
  // The settings file is KOV.Ini in the prefix's C:\windows.
  fs::path iniPath() const { return prefix_.driveC() / "windows" / "KOV.Ini"; }
  void writeIni(const std::string& body) { writeFile(iniPath(), body); }

  // Creates and shows the window; the component check answers `check`.
  Kov_Inicio& open(qint16 check = -1, QString exeDir = QStringLiteral("C:\\KOV")) {
    // The component check is replaced by a lambda that records the parent widget of each call, so
    // tests can count how many checks ran and on which window. It answers `check`: the default -1
    // lets a click go on, and 0 stops it.
    Kov_Inicio::Environment environment;
    environment.runtimeCheck = [this, check](Platform&, QWidget* parent) {
      checkParents_ << parent;
      return check;
    };
    // An empty QString here leaves the running executable's own folder in use, as the test without
    // a covering drive relies on.
    environment.applicationDirectory = exeDir;
    window_ = std::make_unique<Kov_Inicio>(platform(), environment);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }

  // Finds the control by object name among all descendants. EXPECT rather than ASSERT means a
  // missing name is reported and a null pointer is returned.
  template <typename T = QWidget>
  T* control(const char* name) {
    T* w = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLabel* label(const char* name) { return control<QLabel>(name); }

  // With QPA mouse handling defined above, the click at the control's centre reaches whatever is
  // under that point, as a real pointer would.
  void click(const char* name) { QTest::mouseClick(control(name), Qt::LeftButton); }

  test::TempPrefix prefix_;
  ScriptedMessageBoxes boxes_;
  RecordingShell shell_;
  RecordingMousePointer pointer_;
  std::unique_ptr<WinFs> winfs_;
  std::unique_ptr<RecordingProcesses> processes_;
  std::unique_ptr<RealPlatform> real_;
  std::unique_ptr<Kov_Inicio> window_;
  // Holds one entry per component check run since it was last cleared.
  QList<QWidget*> checkParents_;
  fs::path savedCwd_;
};

// ---- Load and layout ---------------------------------------------------------

TEST_F(KovInicioTest, LoadSetsCaptionLabelsTableAndFrame) {
  // Only PathDatos is present, so this is not a first start and nothing is written.
  writeIni("[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  Kov_Inicio& w = open();

  EXPECT_EQ(w.windowTitle(), QStringLiteral("ORBANTE - Ejercicio 2025"));
  EXPECT_EQ(label("LbEjer")->text(), QStringLiteral("2025"));
  EXPECT_TRUE(label("LbCpy")->text().contains(QStringLiteral("2025")));
  EXPECT_TRUE(label("LbCpy")->text().contains(QStringLiteral("KOV Informática")));
  // Nothing is highlighted after load, so the frame Sh(0) is hidden.
  EXPECT_EQ(w.indiceActivo(), -1);
  EXPECT_FALSE(control("Sh(0)")->isVisible());
  // Both values are in twips and equal the window size at load: 14940 / 15 = 996 and 10395 / 15 =
  // 693.
  EXPECT_EQ(w.anchoMaximo(), 14940);
  EXPECT_EQ(w.altoMaximo(), 10395);

  const struct {
    const char* program;
    const char* title;
  } expected[] = {
      {"VOQ2025.exe", "Estimación Objetiva - Iva 2025"},
      {"ZUM2025.exe", "Renta y Patrimonio - Ejercicio 2024"},
      {"HOX2025.exe", "Facturación 2025"},
      {"YOL2025.exe", "Sociedades y Cuentas Anuales 2024"},
      {"RepararBD.exe", "Copias de Seguridad"},
      {"RepararBD.exe", "Reparar Bases de Datos"},
  };
  // The backup row and the repair row both name RepararBD.exe and differ only by title.
  for (int i = 0; i < kApplicationRows; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w.aplicaciones()[i].program, QString::fromUtf8(expected[i].program));
    EXPECT_EQ(w.aplicaciones()[i].title, QString::fromUtf8(expected[i].title));
    // each click area reaches one pixel (15 twips) beyond its picture, without a border
    const QString n = QString::number(i);
    auto* lb = control<QLabel>(qPrintable("Lb(" + n + ")"));
    auto* im = control<QLabel>(qPrintable("Im(" + n + ")"));
    // For example, Im(0) at (382, 184, 270, 72) gives Lb(0) at (381, 183, 272, 74).
    EXPECT_EQ(lb->geometry(), im->geometry().adjusted(-1, -1, 1, 1));
    EXPECT_EQ(lb->frameStyle(), QFrame::NoFrame);
    EXPECT_TRUE(lb->text().isEmpty());
    // The click area has no text of its own, so its accessible name carries the application's
    // title.
    EXPECT_EQ(lb->accessibleName(), QString::fromUtf8(expected[i].title));
  }
}

// Run at scale 1 and again with QT_SCALE_FACTOR=2: the pictures drawn at
// twice the size are taken on a screen scaled by 2, in the same places.
TEST_F(KovInicioTest, PicturesFollowTheScreensPixelRatio) {
  // Any ratio above 1 expects the double-size variant, because the pictures exist only at single
  // and double size (see the test that follows). A run with QT_SCALE_FACTOR=2 checks ratio 2.
  const qreal ratio = qApp->devicePixelRatio() > 1.0 ? 2.0 : 1.0;
  Kov_Inicio& w = open();
  EXPECT_EQ(w.size(), QSize(996, 693));
  const struct {
    const char* name;
    const char* resource;
    QRect rect;
  } pictures[] = {
      {"Image2", "image2.bmp", twipsRect(1380, 2670, 3075, 5850)},
      {"Im(0)", "im0.bmp", twipsRect(5730, 2760, 4050, 1080)},
      {"Im(3)", "im3.bmp", twipsRect(5730, 7170, 4050, 1080)},
      {"Im(4)", "im4.jpg", twipsRect(11760, 3210, 2010, 1485)},
      {"Im(5)", "im5.bmp", twipsRect(11790, 4890, 2025, 1650)},
      {"Image1", "image1.bmp", twipsRect(11790, 6780, 2115, 540)},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.name);
    const QPixmap shown = label(p.name)->pixmap();
    EXPECT_EQ(label(p.name)->geometry(), p.rect);
    EXPECT_EQ(shown.devicePixelRatio(), ratio);
    // The control keeps its design size in logical pixels, while at ratio 2 the pixmap holds twice
    // as many physical pixels.
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), p.rect.size());
    // the picture itself, not the ordinary one scaled up
    const QString base = QStringLiteral(":/kov/") + QString::fromLatin1(p.resource);
    // Comparing with loadPicture's own output checks that the stored double-size picture was used,
    // and not the ordinary one enlarged.
    const QImage expected = Kov_Inicio::loadPicture(base, ratio);
    EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
  }
  // the background too: a grab of the window at the screen's ratio shows it
  const QImage fondo = Kov_Inicio::loadPicture(QStringLiteral(":/kov/fondo.jpg"), ratio);
  // The background is larger than the 996 x 693 window and is drawn from its top-left corner, so
  // the part past the window's right and bottom is cut off.
  ASSERT_EQ(fondo.size(), QSize(1005, 725) * ratio);
  const QImage grabbed = w.grab().toImage();
  ASSERT_EQ(grabbed.size(), QSize(996, 693) * ratio);
  for (QPoint free : {QPoint(3, 3), QPoint(700, 600), QPoint(990, 690)}) {
    // This maps a logical point to a physical pixel inside it; at ratio 2, (3, 3) becomes (7, 7)
    // and (700, 600) becomes (1401, 1201). At ratio 1 it is the point itself.
    const QPoint physical = free * ratio + QPoint(1, 1) * (ratio - 1);
    EXPECT_EQ(grabbed.pixelColor(physical), fondo.pixelColor(physical))
        << free.x() << "," << free.y();
  }
}

// The ordinary picture is used at ratio 1. From 1.25 upwards the double-size one is taken with
// ratio 2, and ratio 3 still gets ratio 2 because nothing larger exists. The icon, which has no
// variant, stays at 32 x 32 with ratio 1. The background's 2010 x 1450 is twice its 1005 x 725.
TEST(KovInicioPictures, TheVariantAtTwiceTheSizeIsTakenAboveRatioOne) {
  const struct {
    const char* resource;
    qreal ratio;
    QSize size;
    qreal imageRatio;
  } cases[] = {
      {":/kov/im0.bmp", 1.0, {270, 72}, 1.0},
      {":/kov/im0.bmp", 1.25, {540, 144}, 2.0},
      {":/kov/im0.bmp", 2.0, {540, 144}, 2.0},
      {":/kov/fondo.jpg", 3.0, {2010, 1450}, 2.0},  // the largest there is
      {":/kov/kov.png", 2.0, {64, 64}, 2.0},
      {":/kov/kov.ico", 2.0, {32, 32}, 1.0},  // no variant: the ordinary one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resource) + " at " + std::to_string(c.ratio));
    const QImage image = Kov_Inicio::loadPicture(QString::fromLatin1(c.resource), c.ratio);
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(image.devicePixelRatio(), c.imageRatio);
  }
}

TEST_F(KovInicioTest, ControlsHaveTheirPlacesPicturesAndLooks) {
  writeIni("[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  Kov_Inicio& w = open();
  EXPECT_EQ(w.size(), QSize(996, 693));
  // The window is sized to its design and offers no maximise button, only minimise and close.
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);

  // Pictures at their natural size, which is the control's.
  const struct {
    const char* name;
    QRect rect;
  } pictures[] = {
      {"Image2", twipsRect(1380, 2670, 3075, 5850)}, {"Im(0)", twipsRect(5730, 2760, 4050, 1080)},
      {"Im(1)", twipsRect(5730, 4230, 4050, 1080)},  {"Im(2)", twipsRect(5730, 5700, 4050, 1080)},
      {"Im(3)", twipsRect(5730, 7170, 4050, 1080)},  {"Im(4)", twipsRect(11760, 3210, 2010, 1485)},
      {"Im(5)", twipsRect(11790, 4890, 2025, 1650)}, {"Image1", twipsRect(11790, 6780, 2115, 540)},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.name);
    QLabel* picture = label(p.name);
    EXPECT_EQ(picture->geometry(), p.rect);
    ASSERT_FALSE(picture->pixmap().isNull()) << "picture missing";
    EXPECT_EQ(picture->pixmap().size(), p.rect.size());
  }

  // The background is the picture from the top-left corner at its natural size.
  const QImage fondo(QStringLiteral(":/kov/fondo.jpg"));
  ASSERT_EQ(fondo.size(), QSize(1005, 725));
  const QImage shown = w.grab().toImage();
  for (QPoint free : {QPoint(3, 3), QPoint(700, 600), QPoint(990, 690)}) {
    EXPECT_EQ(shown.pixelColor(free), fondo.pixelColor(free)) << free.x() << "," << free.y();
  }

  // Text labels: font, colour, alignment; the three links end at 13740 twips.
  const struct {
    const char* name;
    const char* family;
    double points;
    QColor color;
    Qt::Alignment alignment;
  } texts[] = {
      {"LbEjer", "Liberation Sans", 27.75, QColor(178, 34, 69), Qt::AlignHCenter},
      {"LbMail", "Liberation Sans", 12, QColor(64, 64, 64), Qt::AlignRight},
      {"LbWWW", "Liberation Sans", 12, QColor(64, 64, 64), Qt::AlignRight},
      {"LbCpy", "Liberation Sans", 9, QColor(64, 64, 64), Qt::AlignLeft},
      {"LbPathDatos", "Liberation Sans", 9.75, QColor(64, 64, 64), Qt::AlignRight},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.name);
    QLabel* l = label(t.name);
    EXPECT_EQ(QFontInfo(l->font()).family(), QString::fromLatin1(t.family));
    // A double comparison is used because several design sizes are fractional points, such as
    // 27.75 and 9.75.
    EXPECT_DOUBLE_EQ(l->font().pointSizeF(), t.points);
    EXPECT_EQ(l->palette().color(QPalette::WindowText), t.color);
    EXPECT_TRUE(l->alignment() & t.alignment);
    EXPECT_FALSE(l->autoFillBackground());
    // Each label is exactly as large as its text, so the right-aligned links are placed by their
    // right edge.
    EXPECT_EQ(l->size(), l->sizeHint()) << "not sized to its text";
  }
  for (const char* link : {"LbMail", "LbWWW", "LbPathDatos"}) {
    // right() + 1 is the first pixel past the label, so all three links end at 13740 / 15 = 916.
    EXPECT_EQ(label(link)->geometry().right() + 1, 13740 / kPx) << link;
  }
  EXPECT_EQ(label("LbMail")->text(), QString::fromLatin1(kMakerEmail));
  EXPECT_EQ(label("LbWWW")->text(), QString::fromLatin1(kMakerWebHost));
  // 7530 / 15 = 502 pixels from the top.
  EXPECT_EQ(label("LbMail")->y(), 7530 / kPx);
  // This is (480 / 15, 9780 / 15) = (32, 652).
  EXPECT_EQ(label("LbCpy")->pos(), QPoint(480 / kPx, 9780 / kPx));
  // LbEjer keeps the centre of its design box
  EXPECT_NEAR(label("LbEjer")->geometry().center().x(), (11910 + 1140 / 2) / kPx, 1);

  // Pointer, tooltips and accessible names of what a person acts on.
  EXPECT_EQ(control("Image2")->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_EQ(control("Image2")->toolTip(),
            QStringLiteral(" En el 2025 se celebra el año Quiroval "));
  EXPECT_EQ(control("Image2")->accessibleName(),
            QStringLiteral("En el 2025 se celebra el año Quiroval"));
  EXPECT_EQ(control("LbPathDatos")->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_EQ(control("LbPathDatos")->toolTip(), QStringLiteral(" Cambiar directorios ... "));
  // The name read through the accessibility interface, as assistive software reads it, is the
  // address shown.
  QAccessibleInterface* mail = QAccessible::queryAccessibleInterface(control("LbMail"));
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->text(QAccessible::Name), QString::fromLatin1(kMakerEmail));

  // The frame: an outline in the accent colour that never takes the pointer.
  auto* frame = control<RoundedFrame>("Sh(0)");
  EXPECT_EQ(frame->borderColor(), QColor(178, 34, 69));
  // The frame lies over the edge of the click area it outlines, so pointer moves and clicks must
  // pass through it to the label below.
  EXPECT_TRUE(frame->testAttribute(Qt::WA_TransparentForMouseEvents));
  // No control takes the keyboard focus.
  for (QWidget* child : w.findChildren<QWidget*>()) {
    EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->objectName().toStdString();
  }
}

// ---- PresentarPathDatos ------------------------------------------------------

TEST_F(KovInicioTest, PresentarPathDatosCases) {
  // The keys and values are lower-case and the bytes are single-byte Western: the expected label
  // shows \xf1 read as ñ and upper-cased to Ñ, while \xdf comes out as ß unchanged.
  const std::string kLower =
      "[General]\r\npathaplicacion=c:\\kov\\\r\npathdatos=c:\\kov\\datos a\xf1o stra\xdf"
      "e\\\r\n";
  const std::string kFirstStartIni =
      "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n";
  const struct Case {
    const char* name;
    std::optional<std::string> ini;  // nullopt: no file
    QString exeDir;
    bool datosExists;
    QString label;  // after "Directorio de datos en  "
    QString pathAplicacion;
    QString pathDatos;
    std::optional<std::string> iniAfter;  // nullopt: the file is unchanged
    bool datosAfter;
  } cases[] = {
      {"first start", std::nullopt, QStringLiteral("C:\\KOV"), false,
       QStringLiteral("C:\\KOV\\DATOS\\"), QStringLiteral("C:\\KOV\\"),
       QStringLiteral("C:\\KOV\\DATOS\\"), kFirstStartIni, true},
      {"first start, lower-case executable folder, DATOS present", std::nullopt,
       QStringLiteral("c:\\kov"), true, QStringLiteral("C:\\KOV\\DATOS\\"),
       QStringLiteral("C:\\KOV\\"), QStringLiteral("C:\\KOV\\DATOS\\"), kFirstStartIni, true},
      {"first start at a drive root", std::nullopt, QStringLiteral("C:\\"), false,
       QStringLiteral("C:\\DATOS\\"), QStringLiteral("C:\\"), QStringLiteral("C:\\DATOS\\"),
       "[General]\r\nPathAplicacion=C:\\\r\nPathDatos=C:\\DATOS\\\r\n", true},
      {"lower-case values", kLower, QStringLiteral("C:\\KOV"), false,
       QString::fromUtf8("C:\\KOV\\DATOS AÑO STRAßE\\"), QStringLiteral("C:\\KOV\\"),
       QString::fromUtf8("C:\\KOV\\DATOS AÑO STRAßE\\"), std::nullopt, false},
      {"PathAplicacion only", "[General]\r\nPathAplicacion=C:\\Programas\\\r\n",
       QStringLiteral("C:\\KOV"), false, QStringLiteral("C:\\PROGRAMAS\\"),
       QStringLiteral("C:\\PROGRAMAS\\"), QString(), std::nullopt, false},
      {"PathDatos only", "[General]\r\nPathDatos=D:\\Datos\\\r\n", QStringLiteral("C:\\KOV"), false,
       QStringLiteral("D:\\DATOS\\"), QString(), QStringLiteral("D:\\DATOS\\"), std::nullopt,
       false},
  };
  // Each case starts clean: both places DATOS could be made are removed, along with the settings
  // file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(prefix_.driveC() / "KOV" / "DATOS");
    fs::remove_all(prefix_.driveC() / "DATOS");
    fs::remove(iniPath());
    if (c.ini) writeFile(iniPath(), *c.ini);
    if (c.datosExists) fs::create_directories(prefix_.driveC() / "KOV" / "DATOS");
    // Read before the window opens; an absent file reads as "", so "unchanged" also covers "still
    // absent".
    const std::string before = readFile(iniPath());

    // The paths are upper-cased and end in one backslash. For example, the folder "c:\kov" gives
    // PathAplicacion "C:\KOV\" and "C:\" stays "C:\", with DATOS appended under it.
    Kov_Inicio& w = open(-1, c.exeDir);
    EXPECT_EQ(label("LbPathDatos")->text(), QStringLiteral("Directorio de datos en  ") + c.label);
    EXPECT_EQ(label("LbPathDatos")->geometry().right() + 1, 13740 / kPx);
    EXPECT_EQ(w.pathAplicacion(), c.pathAplicacion);
    EXPECT_EQ(w.pathDatos(), c.pathDatos);
    EXPECT_EQ(readFile(iniPath()), c.iniAfter ? *c.iniAfter : before);
    // A program folder under C:\KOV (in any case) puts DATOS at C:\KOV\DATOS; the drive-root case
    // puts it at C:\DATOS.
    const bool datosMade = c.exeDir.startsWith(QStringLiteral("C:\\KOV"), Qt::CaseInsensitive)
                               ? fs::is_directory(prefix_.driveC() / "KOV" / "DATOS")
                               : fs::is_directory(prefix_.driveC() / "DATOS");
    // DATOS exists afterwards only when first start made it or the case made it beforehand; cases
    // whose settings already exist never create it.
    EXPECT_EQ(datosMade, c.datosAfter || c.datosExists);
    EXPECT_TRUE(boxes_.boxes().isEmpty());
    // Each case needs a new window, since settings are read and written when the window loads.
    window_.reset();
  }
}

TEST_F(KovInicioTest, FirstStartWhoseSettingsWriteFailsStillShowsAndMakesTheDefaults) {
  // Writing the settings fails, but the defaults still apply in memory and DATOS is still made,
  // with no message.
  fs::create_directory(iniPath());  // a directory where the file should be: writes fail
  Kov_Inicio& w = open();
  EXPECT_EQ(label("LbPathDatos")->text(),
            QStringLiteral("Directorio de datos en  C:\\KOV\\DATOS\\"));
  EXPECT_EQ(w.pathAplicacion(), QStringLiteral("C:\\KOV\\"));
  EXPECT_TRUE(fs::is_directory(prefix_.driveC() / "KOV" / "DATOS"));
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

TEST_F(KovInicioTest, FirstStartWhoseDataDirectoryCannotBeMadeTellsTheUserOnce) {
  // A file named DATOS keeps the directory from being made; the label still shows the default
  // path.
  writeFile(prefix_.driveC() / "KOV" / "DATOS", "a file, not a folder");
  open();
  EXPECT_EQ(label("LbPathDatos")->text(),
            QStringLiteral("Directorio de datos en  C:\\KOV\\DATOS\\"));
  ASSERT_EQ(boxes_.boxes().size(), 1);
  EXPECT_EQ(boxes_.boxes()[0].text,
            QStringLiteral("Se ha producido un error al intentar crear el directorio:\r\r"
                           "C:\\KOV\\DATOS\\"));
}

TEST_F(KovInicioTest, FirstStartWritesBothKeysInOneRewrite) {
  // A start cut short between two rewrites left only the first key, and every
  // later start took the programs folder for the data folder.
  writeIni("[Otra]\r\nX=1\r\n");
  // The watch is non-blocking, so the read loop below stops with -1 once the queue is drained. It
  // watches the settings folder for files renamed into place and for writes closed.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (prefix_.driveC() / "windows").c_str(),
                                IN_MOVED_TO | IN_CLOSE_WRITE),
            0);
  open();
  int replaced = 0;
  // Records are read in place as inotify_event, so the buffer needs that type's alignment.
  alignas(inotify_event) char events[4096];
  // open() loads synchronously, so every event from the first start is already queued when this
  // loop runs.
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    for (char* p = events; p < events + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if ((e->mask & IN_MOVED_TO) && e->len && std::string(e->name) == "KOV.Ini") ++replaced;
      // Each record is its fixed header followed by e->len bytes of name, padding included.
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(watch);
  // Exactly one file was renamed onto KOV.Ini, so both keys arrived in one replacement. The
  // existing [Otra] section is kept, and [General] is appended after it.
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(readFile(iniPath()),
            "[Otra]\r\nX=1\r\n[General]\r\nPathAplicacion=C:\\KOV\\\r\n"
            "PathDatos=C:\\KOV\\DATOS\\\r\n");
}

// Folder names that a single-byte Western code page cannot hold: no settings file and no DATOS are
// written, and one warning names the folder.
TEST_F(KovInicioTest, FirstStartInAFolderWindowsProgramsCannotNameWritesNothing) {
  const struct {
    const char* name;
    QString exeDir;
  } rows[] = {
      {"Japanese", QString::fromUtf8("C:\\KOV 日本")},
      {"a letter cp1252 would turn into another", QString::fromUtf8("C:\\KOVĀ")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    boxes_.clear();
    Kov_Inicio& w = open(-1, r.exeDir);
    const QString folder = w.pathAplicacion();
    // The reported folder is the program folder upper-cased with a trailing backslash, for example
    // "C:\KOV 日本" becoming "C:\KOV 日本\".
    EXPECT_EQ(folder, r.exeDir.toUpper() + u'\\');
    EXPECT_FALSE(fs::exists(iniPath()));
    EXPECT_FALSE(fs::exists(prefix_.driveC() / fs::path((folder.mid(3) + "DATOS").toStdString())));
    ASSERT_EQ(boxes_.boxes().size(), 1);
    const auto& box = boxes_.boxes()[0];
    EXPECT_EQ(box.title, "ORBANTE - Ejercicio 2025");
    EXPECT_EQ(box.icon, MessageIcon::kExclamation);
    EXPECT_EQ(box.text,
              QStringLiteral("El nombre de la carpeta del programa tiene caracteres que los "
                             "programas de Windows no pueden usar:\r\r") +
                  folder +
                  QStringLiteral("\r\rColoque el programa en una carpeta cuyo nombre solo "
                                 "tenga letras, números y signos del alfabeto occidental, y "
                                 "vuelva a iniciarlo."));
    window_.reset();
  }
}

// The program started from a folder no drive of the prefix covers (a prefix
// without Z:, the program outside drive_c): it has no Windows path, so the
// first start writes nothing, makes nothing and says so, naming the folder
// and the prefix; settings already written are used without a word.
TEST_F(KovInicioTest, FirstStartFromAFolderNoDriveCoversTellsTheUserAndWritesNothing) {
  // Without Z:, no drive of the prefix reaches the test executable's folder, which lies outside
  // drive_c.
  fs::remove(prefix_.path() / "dosdevices" / "z:");
  // open(-1, QString()) uses the running executable's folder, so the message must name this test
  // binary's folder.
  const QString folder = QCoreApplication::applicationDirPath();
  const QString told =
      QStringLiteral("La carpeta del programa no está en ninguna unidad del prefijo de Wine, y los "
                     "programas de Windows de ORBANTE no pueden llegar a ella:\r\r") +
      folder + QStringLiteral("\r\rPrefijo de Wine: ") +
      QString::fromStdString(prefix_.path().string()) +
      QStringLiteral("\r\rInstale el programa en una carpeta de una unidad del prefijo (la orden "
                     "kov2025-install lo hace), o añada al prefijo una unidad que lleve a esa "
                     "carpeta, y vuelva a iniciarlo.");
  const std::string kSettings = "[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=D:\\DATOS\\\r\n";
  const struct {
    const char* name;
    std::optional<std::string> ini;
    QString label;  // after "Directorio de datos en  "
    bool told;
  } rows[] = {
      {"first start", std::nullopt, QString(), true},
      {"settings already written", kSettings, QStringLiteral("D:\\DATOS\\"), false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    boxes_.clear();
    fs::remove(iniPath());
    if (r.ini) writeIni(*r.ini);
    // This is a precondition: an empty applicationDirectory means no drive maps the folder. If one
    // did, the case would not test what its name says.
    ASSERT_TRUE(platform().fs.applicationDirectory().isEmpty()) << "a drive covers " << folder.toStdString();

    open(-1, QString());  // the running executable's own folder
    EXPECT_EQ(label("LbPathDatos")->text(), QStringLiteral("Directorio de datos en  ") + r.label);
    // The file is either still absent (read as "") or exactly the settings written before.
    EXPECT_EQ(readFile(iniPath()), r.ini.value_or(""));
    EXPECT_FALSE(fs::exists(prefix_.driveC() / "DATOS"));
    EXPECT_FALSE(fs::exists(fs::path(folder.toStdString()) / "DATOS"));
    if (r.told) {
      ASSERT_EQ(boxes_.boxes().size(), 1);
      const auto& box = boxes_.boxes()[0];
      EXPECT_EQ(box.title, "ORBANTE - Ejercicio 2025");
      EXPECT_EQ(box.icon, MessageIcon::kExclamation);
      EXPECT_EQ(box.buttons, MessageButtons::kOk);
      EXPECT_EQ(box.text, told);
    } else {
      EXPECT_TRUE(boxes_.boxes().isEmpty());
    }
    window_.reset();
  }
}

// ---- Clicks on the pictures --------------------------------------------------

TEST_F(KovInicioTest, ClickOnAMissingProgramShowsItsMessage) {
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  const struct {
    const char* label;
    // The four application rows run the component check before looking for their program; the
    // backup row does not.
    int checks;  // component checks run
    QString text;
  } cases[] = {
      {"Lb(0)", 1,
       QStringLiteral("No se ha encontrado el programa para acceder a la aplicación de:\r\r"
                      "Estimación Objetiva - Iva 2025")},
      {"Lb(1)", 1,
       QStringLiteral("No se ha encontrado el programa para acceder a la aplicación de:\r\r"
                      "Renta y Patrimonio - Ejercicio 2024")},
      {"Lb(2)", 1,
       QStringLiteral("No se ha encontrado el programa para acceder a la aplicación de:\r\r"
                      "Facturación 2025")},
      {"Lb(3)", 1,
       QStringLiteral("No se ha encontrado el programa para acceder a la aplicación de:\r\r"
                      "Sociedades y Cuentas Anuales 2024")},
      {"Lb(4)", 0,
       QStringLiteral("No se ha encontrado el programa para realizar la Copia de Seguridad.\r\r"
                      "Copias de Seguridad")},
  };
  // a directory with the program's name is not the program
  fs::create_directory(prefix_.driveC() / "KOV" / "YOL2025.exe");
  // The repair row Lb(5) is left out because it opens a dialog instead of looking for a program.
  Kov_Inicio& w = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both recorders are reset for each click, so counts and parents belong to that click alone.
    boxes_.clear();
    checkParents_.clear();
    click(c.label);
    ASSERT_EQ(boxes_.boxes().size(), 1);
    EXPECT_EQ(boxes_.boxes()[0].title, QStringLiteral("ORBANTE - Ejercicio 2025"));
    EXPECT_EQ(boxes_.boxes()[0].text, c.text);
    EXPECT_EQ(boxes_.boxes()[0].icon, MessageIcon::kInformation);
    EXPECT_EQ(boxes_.boxes()[0].buttons, MessageButtons::kOk);
    EXPECT_EQ(checkParents_.size(), c.checks);
    if (c.checks) {
      // The check is given the main window as its parent.
      EXPECT_EQ(checkParents_[0], &w);
    }
  }
  EXPECT_TRUE(processes_->starts().isEmpty());
}

TEST_F(KovInicioTest, FailedComponentCheckStopsTheApplication) {
  // None of the programs exist, yet no "not found" box follows: a refused check ends the click
  // before the program is looked for.
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\n");
  open(/*check=*/0);
  for (const char* lb : {"Lb(0)", "Lb(1)", "Lb(2)", "Lb(3)"}) click(lb);
  EXPECT_EQ(checkParents_.size(), 4);
  EXPECT_TRUE(boxes_.boxes().isEmpty()) << "nothing follows a failed check";
  EXPECT_TRUE(processes_->activations().isEmpty());
  EXPECT_TRUE(processes_->starts().isEmpty());
}

TEST_F(KovInicioTest, StartThatIsTriedShowsNothing) {
  // A file that exists but cannot start, and a lookup that fails (no drive
  // Q:): the start is tried and its failure is not reported.
  const struct {
    const char* name;
    std::string ini;
    QString folder;  // where the programs are looked for
  } cases[] = {
      {"file that cannot start", "[General]\r\nPathAplicacion=C:\\KOV\\\r\n", "C:\\KOV\\"},
      {"lookup that fails", "[General]\r\nPathAplicacion=Q:\\KOV\\\r\n", "Q:\\KOV\\"},
  };
  // The backup row has a real file too, so both clicks get as far as a start.
  writeFile(prefix_.driveC() / "KOV" / "HOX2025.exe", "not a program");
  writeFile(prefix_.driveC() / "KOV" / "RepararBD.exe", "not a program");
  fs::create_directories(prefix_.driveC() / "TRABAJO");
  ASSERT_TRUE(platform().fs.changeDrive(QStringLiteral("C:")).ok());
  ASSERT_TRUE(platform().fs.changeDirectory(QStringLiteral("C:\\TRABAJO")).ok());
  // Every recorded start from here on fails with ENOEXEC.
  processes_->failStarts(Error::system(ENOEXEC, FileOperation::kRunProgram));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    processes_->clear();
    writeIni(c.ini);
    open();
    click("Lb(2)");
    click("Lb(4)");
    EXPECT_TRUE(boxes_.boxes().isEmpty());
    // Before each start the running application is looked for by its window title, for the backup
    // row as well.
    EXPECT_EQ(processes_->activations(),
              (QStringList{"Facturación 2025", "Copias de Seguridad"}));
    ASSERT_EQ(processes_->starts().size(), 2);
    // Even when looking up Q: fails, the start is still tried with the configured folder joined to
    // the program name.
    EXPECT_EQ(processes_->starts()[0].program, c.folder + "HOX2025.exe");
    EXPECT_EQ(processes_->starts()[1].program, c.folder + "RepararBD.exe");
    for (const RecordingProcesses::Start& start : processes_->starts()) {
      // Programs start in the platform's current directory, not in their own folder.
      EXPECT_EQ(start.directory, QStringLiteral("C:\\TRABAJO"));
    }
    window_.reset();
  }
}

const QString kNoWineText = QStringLiteral(
    "Los programas de ORBANTE son programas de Windows y necesitan Wine para funcionar, "
    "pero Wine no está instalado en este equipo.\r\rInstale el paquete «wine» (por ejemplo, "
    "con la orden «sudo apt install wine») y vuelva a intentarlo.");

TEST_F(KovInicioTest, StartWithoutWineTellsHowToInstallItOncePerClick) {
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\n");
  writeFile(prefix_.driveC() / "KOV" / "HOX2025.exe", "MZ");
  writeFile(prefix_.driveC() / "KOV" / "RepararBD.exe", "MZ");
  Error noWine = Error::system(ENOENT, FileOperation::kRunProgram);
  // Only an error carrying the WineMissing detail produces the install message; the same ENOENT
  // without it shows nothing.
  noWine.setDetail(std::make_shared<WineMissing>());
  const struct {
    const char* label;
    std::optional<Error> failure;
    int boxesPerClick;
  } cases[] = {
      {"started", std::nullopt, 0},
      {"any other failure", Error::system(ENOENT, FileOperation::kRunProgram), 0},
      {"wine missing", noWine, 1},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    boxes_.clear();
    processes_->clear();
    if (c.failure) processes_->failStarts(*c.failure);
    // Nothing is remembered between clicks: each of the three clicks tries its own start and, when
    // Wine is missing, shows its own box.
    for (const char* lb : {"Lb(2)", "Lb(2)", "Lb(4)"}) click(lb);  // application twice, backup
    EXPECT_EQ(processes_->starts().size(), 3);
    ASSERT_EQ(boxes_.boxes().size(), 3 * c.boxesPerClick);
    for (const auto& box : boxes_.boxes()) {
      EXPECT_EQ(box.title, QStringLiteral("ORBANTE - Ejercicio 2025"));
      EXPECT_EQ(box.text, kNoWineText);
      EXPECT_EQ(box.icon, MessageIcon::kExclamation);
      EXPECT_EQ(box.buttons, MessageButtons::kOk);
    }
  }
}

// A real process starter is used with an empty PATH. HOX2025.exe begins with "MZ", so it needs
// Wine, while ZUM2025.exe is a native script without the execute bit.
TEST_F(KovInicioTest, RealStartWithAPathWithoutWineTellsTheUser) {
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\n");
  writeFile(prefix_.driveC() / "KOV" / "HOX2025.exe", "MZ");
  writeFile(prefix_.driveC() / "KOV" / "ZUM2025.exe", "#!/bin/sh\n");  // native, no exec bit
  test::TempDir emptyBin;
  // The original PATH is restored when `path` leaves scope at the end of the test.
  test::ScopedEnv path("PATH", emptyBin.path().string());
  DesktopProcesses desktop(*winfs_);
  PlatformOverrides overrides;
  overrides.messageBoxes = &boxes_;
  overrides.shell = &shell_;
  overrides.fs = winfs_.get();
  overrides.processes = &desktop;
  // This replaces the platform built in SetUp; no window exists yet, so nothing still refers to
  // the old one.
  real_ = std::make_unique<RealPlatform>(prefix_.path(), overrides);
  open();
  click("Lb(1)");  // a native file that cannot start: nothing, as before
  EXPECT_TRUE(boxes_.boxes().isEmpty());
  click("Lb(2)");
  ASSERT_EQ(boxes_.boxes().size(), 1);
  EXPECT_EQ(boxes_.boxes()[0].text, kNoWineText);
  // The window and the platform refer to the local `desktop`, so they are released here, before it
  // and the PATH override go out of scope.
  window_.reset();
  real_.reset();
}

// With no PathAplicacion, the program is looked for in the platform's current directory.
TEST_F(KovInicioTest, WithoutProgramsDirectoryTheProgramIsLookedForInTheCurrentDirectory) {
  writeIni("[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  fs::create_directories(prefix_.driveC() / "TRABAJO");
  ASSERT_TRUE(platform().fs.changeDrive(QStringLiteral("C:")).ok());
  ASSERT_TRUE(platform().fs.changeDirectory(QStringLiteral("C:\\TRABAJO")).ok());
  open();
  click("Lb(2)");
  EXPECT_EQ(boxes_.boxes().size(), 1) << "no HOX2025.exe in C:\\TRABAJO yet";
  // The name is matched regardless of case: hox2025.EXE is found for HOX2025.exe.
  writeFile(prefix_.driveC() / "TRABAJO" / "hox2025.EXE", "not a program");
  boxes_.clear();
  EXPECT_TRUE(processes_->starts().isEmpty());
  click("Lb(2)");
  EXPECT_TRUE(boxes_.boxes().isEmpty()) << "found in the current directory, start tried";
  ASSERT_EQ(processes_->starts().size(), 1);
  // The program is given by its bare name, to be found in C:\TRABAJO.
  EXPECT_EQ(processes_->starts()[0].program, QStringLiteral("HOX2025.exe"));
  EXPECT_EQ(processes_->starts()[0].directory, QStringLiteral("C:\\TRABAJO"));
}

TEST_F(KovInicioTest, RepairPictureOpensTheRepairDialogWithoutCheck) {
  // The configured programs folder does not exist; the repair dialog does not depend on it.
  writeIni("[General]\r\nPathAplicacion=C:\\NADA\\\r\n");
  open();
  // Created after open(), so the only modal dialog it can meet is the repair one.
  ModalCloser closer(platform().mousePointer);
  click("Lb(5)");
  ASSERT_EQ(closer.captions(), QStringList{QStringLiteral("Reparar Bases de Datos")});
  EXPECT_TRUE(checkParents_.isEmpty());
  EXPECT_TRUE(boxes_.boxes().isEmpty());
  // the hourglass goes up before the dialog shows; its first activation takes
  // it down, and so does its unload
  const QList<int>& history = pointer_.history();
  // The search starts from the last hourglass; exactly two defaults follow it, one from the
  // dialog's first activation and one from its unload.
  const qsizetype hourglass = history.lastIndexOf(kPointerHourglass);
  ASSERT_GE(hourglass, 0);
  EXPECT_EQ(history.mid(hourglass + 1), (QList<int>{kPointerDefault, kPointerDefault}));
  EXPECT_EQ(window_->findChildren<QDialog*>().size(), 0) << "dialog not released";
}

TEST_F(KovInicioTest, DataDirectoryClickOpensCambiarDirAndShowsTheFileAfterwards) {
  writeIni("[General]\r\nPathAplicacion=C:\\KOV\\\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  Kov_Inicio& w = open();
  // The dialog is open: the settings change meanwhile, as the dialog's save would.
  QStringList captions;
  QTimer timer;
  timer.setInterval(10);
  // While the dialog is modal, this rewrites the settings in lower case and then closes it, so the
  // label's text can only come from reading the file again afterwards.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    captions << modal->windowTitle();
    writeIni("[General]\r\nPathAplicacion=c:\\otro\\\r\nPathDatos=c:\\otro\\datos\\\r\n");
    modal->close();
  });
  timer.start();
  click("LbPathDatos");
  // Stopped here so no later modal dialog is answered by this timer.
  timer.stop();
  EXPECT_EQ(captions, QStringList{QStringLiteral("Cambiar Directorio de Datos")});
  const QList<int>& history = pointer_.history();
  ASSERT_GE(history.size(), 2);
  // The last two pointer values are the hourglass while the dialog opens, then the default.
  EXPECT_EQ(history.mid(history.size() - 2), (QList<int>{kPointerHourglass, kPointerDefault}));
  EXPECT_EQ(label("LbPathDatos")->text(),
            QStringLiteral("Directorio de datos en  C:\\OTRO\\DATOS\\"));
  // The rewritten "c:\otro\" is read back upper-cased.
  EXPECT_EQ(w.pathAplicacion(), QStringLiteral("C:\\OTRO\\"));
  EXPECT_EQ(label("LbPathDatos")->geometry().right() + 1, 13740 / kPx);
  EXPECT_EQ(w.findChildren<QDialog*>().size(), 0) << "dialog not released";
}

// ---- Resize and Escape -------------------------------------------------------

TEST_F(KovInicioTest, ResizeClampsToTheLoadSizeOnlyInNormalState) {
  writeIni("[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  Kov_Inicio& w = open();
  const struct {
    QSize requested;
    QSize expected;
  } cases[] = {
      {{1200, 900}, {996, 693}},
      {{1200, 600}, {996, 600}},
      {{800, 800}, {800, 693}},
      {{500, 400}, {500, 400}},
  };
  // Each dimension is clamped on its own to the load size of 996 x 693; for example, 1200 x 600
  // becomes 996 x 600 and 500 x 400 passes unchanged.
  for (const auto& c : cases) {
    w.resize(c.requested);
    // Lets the resize handler's clamp take effect before the size is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.size(), c.expected) << c.requested.width() << "x" << c.requested.height();
  }
  // While minimised, the handler leaves the size alone, so 1200 x 900 stays.
  w.setWindowState(Qt::WindowMinimized);
  w.resize(1200, 900);
  EXPECT_EQ(w.size(), QSize(1200, 900)) << "minimised: the handler does nothing";
}

TEST_F(KovInicioTest, EscapeClosesTheWindowWithOrWithoutFrame) {
  writeIni("[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  for (bool framed : {false, true}) {
    SCOPED_TRACE(framed);
    Kov_Inicio& w = open();
    // Down from no highlight frames picture 0.
    if (framed) QTest::keyClick(&w, Qt::Key_Down);
    EXPECT_EQ(w.indiceActivo(), framed ? 0 : -1);
    QTest::keyClick(&w, Qt::Key_Escape);
    // Escape hides the window whether or not a picture is framed.
    EXPECT_FALSE(w.isVisible());
    window_.reset();
  }
}

// ---- Highlight ---------------------------------------------------------------

// One step of a highlight scenario: an event, then the expected state.
struct Step {
  const char* event;  // "down", "up", "enter", "move <control>", "move surface"
  int indice;         // IndiceActivo afterwards
  const char* black;  // the link label that is black, or nullptr
};

TEST_F(KovInicioTest, HighlightTransitions) {
  writeIni("[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  const struct {
    const char* name;
    std::vector<Step> steps;
  } scenarios[] = {
      {"down walks the pictures and stops at the last",
       {{"down", 0, nullptr},
        {"down", 1, nullptr},
        {"down", 2, nullptr},
        {"down", 3, nullptr},
        {"down", 4, nullptr},
        {"down", 5, nullptr},
        {"down", 5, nullptr}}},
      {"up from none frames the first and stops there",
       {{"up", 0, nullptr}, {"up", 0, nullptr}, {"down", 1, nullptr}, {"up", 0, nullptr}}},
      {"surface hides the frame; down then starts again at the first",
       {{"move Lb(3)", 3, nullptr}, {"move surface", -1, nullptr}, {"down", 0, nullptr}}},
      {"pointer jumps between pictures",
       {{"move Lb(5)", 5, nullptr},
        {"move Lb(0)", 0, nullptr},
        {"up", 0, nullptr},
        {"move Lb(4)", 4, nullptr},
        {"down", 5, nullptr}}},
      {"links turn black one at a time and hide the frame",
       {{"move Lb(1)", 1, nullptr},
        {"move LbMail", -1, "LbMail"},
        {"move LbWWW", -1, "LbWWW"},
        {"move LbPathDatos", -1, "LbPathDatos"},
        {"move Lb(2)", 2, nullptr},
        {"move LbWWW", -1, "LbWWW"},
        {"move surface", -1, nullptr}}},
      {"passive controls change nothing",
       {{"move Lb(2)", 2, nullptr},
        {"move Image1", 2, nullptr},
        {"move Image2", 2, nullptr},
        {"move LbCpy", 2, nullptr},
        {"move LbEjer", 2, nullptr},
        {"move LbMail", -1, "LbMail"},
        {"move Image2", -1, "LbMail"},
        {"move LbEjer", -1, "LbMail"}}},
      {"other keys do nothing",
       {{"enter", -1, nullptr}, {"down", 0, nullptr}, {"enter", 0, nullptr}, {"tab", 0, nullptr}}},
  };
  // Each scenario starts on a new window with no highlight.
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    Kov_Inicio& w = open();
    QWidget* frame = control("Sh(0)");
    int n = 0;
    for (const Step& s : scenario.steps) {
      SCOPED_TRACE(testing::Message() << "step " << ++n << ": " << s.event);
      const QString event = QString::fromLatin1(s.event);
      if (event == QLatin1String("down")) {
        QTest::keyClick(&w, Qt::Key_Down);
      } else if (event == QLatin1String("up")) {
        QTest::keyClick(&w, Qt::Key_Up);
      } else if (event == QLatin1String("enter")) {
        QTest::keyClick(&w, Qt::Key_Return);
      } else if (event == QLatin1String("tab")) {
        QTest::keyClick(&w, Qt::Key_Tab);
      } else if (event == QLatin1String("move surface")) {
        // (15, 15) is background with no control under it; moving there hides the frame and clears
        // the highlight.
        QTest::mouseMove(&w, QPoint(15, 15));  // background, no control there
      } else {
        // Drops "move " to leave the control's name.
        QWidget* target = control(qPrintable(event.mid(5)));
        // The move is sent to the window at the control's centre and, through the window system,
        // reaches whatever control is there.
        QTest::mouseMove(&w, target->geometry().center());
      }
      EXPECT_EQ(w.indiceActivo(), s.indice);
      // The frame shows exactly when a picture is highlighted.
      EXPECT_EQ(frame->isVisible(), s.indice >= 0);
      if (s.indice >= 0) {
        const QString lb = QStringLiteral("Lb(%1)").arg(s.indice);
        // The frame covers the whole click area, not just the picture inside it.
        EXPECT_EQ(frame->geometry(), control(qPrintable(lb))->geometry());
      }
      for (const char* link : {"LbMail", "LbWWW", "LbPathDatos"}) {
        // Only the named link is black; the other links keep the normal grey (64, 64, 64).
        const bool black = s.black && qstrcmp(s.black, link) == 0;
        EXPECT_EQ(label(link)->palette().color(QPalette::WindowText),
                  black ? QColor(Qt::black) : QColor(64, 64, 64))
            << link;
      }
    }
    window_.reset();
  }
  // Hovering and keys never open anything or show a message.
  EXPECT_TRUE(shell_.requests().empty());
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

// The frame's outline covers the label's edge pixels. Because the frame lets the pointer through,
// moves there still reach Lb(2) and do not move or hide the frame.
TEST_F(KovInicioTest, PointerMovesWithinTheFramedLabelKeepTheFrame) {
  writeIni("[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  Kov_Inicio& w = open();
  QWidget* lb = control("Lb(2)");
  // One pixel inside the label's top-left corner frames picture 2 first.
  QTest::mouseMove(&w, lb->geometry().topLeft() + QPoint(1, 1));
  const QRect framed = control("Sh(0)")->geometry();
  // the frame lies over the label's edge and lets the pointer through to it
  QTest::mouseMove(&w, lb->geometry().topLeft());
  QTest::mouseMove(&w, lb->geometry().center());
  // bottomRight() is the label's last pixel inside.
  QTest::mouseMove(&w, lb->geometry().bottomRight());
  EXPECT_EQ(w.indiceActivo(), 2);
  EXPECT_EQ(control("Sh(0)")->geometry(), framed);
}

// ---- Links -------------------------------------------------------------------

TEST_F(KovInicioTest, LinkClicksOpenTheirAddresses) {
  writeIni("[General]\r\nPathDatos=C:\\KOV\\DATOS\\\r\n");
  // A scripted shell answer that makes the next open fail.
  const Status refused = Error(ErrorCode::kNotFound, "sin programa");
  const struct {
    const char* control;
    bool refuse;
    QString target;
    QStringList messages;  // texts of the boxes shown
    // Only the mail link shows the hourglass while it opens.
    bool hourglass;        // the pointer shows the hourglass meanwhile
  } cases[] = {
      {"LbMail", false, QStringLiteral("mailto:kov@kovinformatica.es"), {}, true},
      {"LbMail", true, QStringLiteral("mailto:kov@kovinformatica.es"), {}, true},
      {"LbWWW", false, QStringLiteral("www.kovinformatica.es"), {}, false},
      {"LbWWW",
       true,
       QStringLiteral("www.kovinformatica.es"),
       {QStringLiteral("No se ha podido acceder a la página www.kovinformatica.es")},
       false},
      {"Image2", false, QString::fromLatin1(kFoundationUrl), {}, false},
      {"Image2",
       true,
       QString::fromLatin1(kFoundationUrl),
       {QStringLiteral("No se ha podido acceder a la página ") +
        QString::fromLatin1(kFoundationUrl)},
       false},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.control << (c.refuse ? " refused" : " accepted"));
    // A new recorder for each case, so the targets seen belong to this click; a refusing case
    // queues one failed answer.
    shell_ = RecordingShell();
    if (c.refuse) shell_.script({refused});
    boxes_.clear();
    // The history length before the click, so only this click's pointer changes are compared.
    const qsizetype pointerBefore = pointer_.history().size();
    click(c.control);
    EXPECT_EQ(shell_.targets(), QStringList{c.target});
    QStringList texts;
    for (const auto& box : boxes_.boxes()) {
      texts << box.text;
      // Link messages use the title "Información", not the window caption that application
      // messages use.
      EXPECT_EQ(box.title, QStringLiteral("Información"));
    }
    // A refused mail open shows nothing; a refused page shows one box naming the address.
    EXPECT_EQ(texts, c.messages);
    const QList<int> pointer = pointer_.history().mid(pointerBefore);
    if (c.hourglass) {
      EXPECT_EQ(pointer, (QList<int>{kPointerHourglass, kPointerDefault}));
    }
    // The pointer ends at the default in every case, including after a refused open.
    EXPECT_EQ(platform().mousePointer.value(), kPointerDefault);
  }
  // The foundation link carries its scheme, while the maker's web host is passed bare, with no
  // colon anywhere in it.
  EXPECT_TRUE(QString::fromLatin1(kFoundationUrl).startsWith(QStringLiteral("https://")));
  EXPECT_FALSE(QString::fromLatin1(kMakerWebHost).contains(u':'));
}

}  // namespace
}  // namespace kov
