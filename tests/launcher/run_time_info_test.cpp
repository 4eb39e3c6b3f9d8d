// The notice RunTimeInfo on the offscreen platform: its texts and layout,
// F1 and Escape whatever the modifiers, the close box, the two links and
// where it places itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "common/rutinas_kov_inicio.h"
#include "find_control.h"
#include "launcher/addresses.h"
#include "launcher/run_time_info.h"
#include "platform/platform.h"
#include "platform/shell/shell.h"
#include "platform/ui/fonts.h"
#include "platform/ui/message_boxes.h"
#include "recording_shell.h"
#include "scripted_message_boxes.h"
#include "test_env.h"

namespace kov {
namespace {

const QString kTextB = QStringLiteral(
    "Puede descargar el RunTime de nuestra página web, accediendo en el apartado"
    "                                               o pulsando sobre el");

// The notice's label named `name` (a test failure and null when missing).
QLabel* label(const RunTimeInfo& notice, const QString& name) {
  return test::control<QLabel>(notice, name);
}

class RunTimeInfoTest : public ::testing::Test {
 protected:
  RunTimeInfoTest()
      : real_(prefix_.path(), PlatformOverrides{.messageBoxes = &boxes_, .shell = &shell_}) {}

  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      EXPECT_FALSE(w->isVisible()) << "window left: " << w->objectName().toStdString();
    }
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  }

  Platform& platform() { return real_.platform(); }

  // A notice shown (not modally) with `tag`, activated as the check leaves it.
  QPointer<RunTimeInfo> showNotice(const QString& tag, QWidget* mainWindow = nullptr) {
    QPointer<RunTimeInfo> notice = new RunTimeInfo(platform(), mainWindow);
    notice->setTag(tag);
    notice->show();
    notice->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(notice));
    return notice;
  }

  static bool gone(const QPointer<RunTimeInfo>& notice) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return notice.isNull();
  }

  test::TempPrefix prefix_;
  ScriptedMessageBoxes boxes_;
  RecordingShell shell_;
  RealPlatform real_;
};

TEST_F(RunTimeInfoTest, ShowsTheDeclaredTextsColoursAndLayout) {
  QWidget mainWindow;
  mainWindow.setWindowIcon(QIcon(QStringLiteral(":/kov/kov.png")));
  QPointer<RunTimeInfo> notice = showNotice(QStringLiteral("fallo"), &mainWindow);
  ASSERT_TRUE(notice);
  RunTimeInfo& n = *notice;

  EXPECT_EQ(n.windowTitle(), "  Información para nuestros clientes");
  EXPECT_EQ(n.size(), QSize(657, 355));  // 9855 x 5325 twips
  EXPECT_EQ(n.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_FALSE(n.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(n.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(n.windowIcon().cacheKey(), mainWindow.windowIcon().cacheKey());

  struct Row {
    const char* name;
    QString text;
    const char* family;
    double points;
    bool bold;
    QRect pixels;  // exact for fixed labels; top-left only for labels sized to their text
    bool sizedToText;
  };
  const Row rows[] = {
      {"Lb(0)", "KOV Profesionales", "Arial", 21.75, false, QRect(156, 52, 242, 33), true},
      {"Lb(1)",
       QStringLiteral("Faltan componentes del sistema (windows) necesarios para el correcto "
                      "funcionamiento de nuestro programa, es necesario instalar en su equipo el "
                      "RunTime de Microsoft ©."),
       "Verdana", 9.75, false, QRect(86, 134, 489, 55), false},
      {"Lb(2)", kTextB, "Verdana", 9.75, false, QRect(86, 210, 461, 35), false},
      {"Lb(3)", "siguiente enlace: ", "Verdana", 9.75, false, QRect(86, 243, 118, 16), true},
      {"LbError", "fallo", "Arial", 9, false, QRect(10, 334, 41, 15), true},  // the Tag, once active
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QLabel* l = label(n, row.name);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->text(), row.text);
    EXPECT_EQ(l->font().family(), fonts::family(row.family));
    EXPECT_DOUBLE_EQ(l->font().pointSizeF(), row.points);
    EXPECT_EQ(l->font().bold(), row.bold);
    EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(l->autoFillBackground());
    if (row.sizedToText) {
      EXPECT_EQ(l->pos(), row.pixels.topLeft());
    } else {
      EXPECT_EQ(l->geometry(), row.pixels);
      EXPECT_TRUE(l->wordWrap());
    }
  }
  EXPECT_EQ(kTextB.size(), 141);
  EXPECT_EQ(label(n, "Lb(0)")->palette().color(QPalette::WindowText), QColor(0, 0, 0));
  EXPECT_EQ(label(n, "LbError")->palette().color(QPalette::WindowText), QColor(0xC0, 0, 0));

  // ImApli: the 70 x 64 picture at its natural size
  QLabel* imApli = label(n, "ImApli");
  ASSERT_NE(imApli, nullptr);
  EXPECT_EQ(imApli->pos(), QPoint(74, 28));
  EXPECT_EQ(imApli->pixmap().size(), QSize(70, 64));

  const char* linkTexts[] = {"AREA de CLIENTES - Utilidades", "RunTime de Microsoft ©"};
  const QRect linkDesign[] = {QRect(168, 226, 221, 16), QRect(204, 243, 173, 16)};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    QLabel* link = label(n, QStringLiteral("lbWeb(%1)").arg(i));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QString::fromUtf8(linkTexts[i]));
    EXPECT_EQ(link->font().family(), fonts::family("Verdana"));
    EXPECT_TRUE(link->font().bold());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(link->property("Tag").toString(), QString(kCustomerAreaUrl));
    EXPECT_EQ(link->toolTip(), QString(" Acceder a ...  ") + kCustomerAreaUrl + " ");
    EXPECT_EQ(link->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_EQ(link->accessibleName(), link->text());
    // centred where it was designed, and above Lb(2) or Lb(3) where it lies over them
    EXPECT_LE(std::abs(link->geometry().center().x() - linkDesign[i].center().x()), 1);
    EXPECT_EQ(n.childAt(link->geometry().center()), link);
  }
}

// Pixels of `image` inside `area` that carry ink (any opacity).
int inkIn(const QImage& image, const QRect& area) {
  int ink = 0;
  for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) ++ink;
    }
  }
  return ink;
}

TEST_F(RunTimeInfoTest, FirstLinkLiesOverTheGapOfTheSecondText) {
  QPointer<RunTimeInfo> notice = showNotice(QStringLiteral("x"));
  QLabel* textB = label(*notice, "Lb(2)");
  ASSERT_NE(textB, nullptr);
  QImage drawn(textB->size(), QImage::Format_ARGB32);
  drawn.fill(Qt::transparent);
  textB->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());

  const QRect link = label(*notice, "lbWeb(0)")->geometry().translated(-textB->pos());
  EXPECT_EQ(inkIn(drawn, link), 0);
  // the words around the gap are drawn on the same line
  EXPECT_GT(inkIn(drawn, QRect(0, link.top(), link.left(), link.height())), 0);
  EXPECT_GT(inkIn(drawn, QRect(link.right() + 1, link.top(), drawn.width(), link.height())), 0);
  delete notice;
}

TEST_F(RunTimeInfoTest, FailureTextIsHiddenUntilF1WhateverTheModifiers) {
  const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier,
                                             Qt::ControlModifier,
                                             Qt::ShiftModifier | Qt::ControlModifier};
  for (Qt::KeyboardModifiers m : modifiers) {
    SCOPED_TRACE(static_cast<int>(m));
    QPointer<RunTimeInfo> notice =
        showNotice(QStringLiteral("No se puede trabajar con bases de datos."));
    ASSERT_TRUE(notice);
    QLabel* error = label(*notice, "LbError");
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(error->text(), "No se puede trabajar con bases de datos.");

    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, m);
    QApplication::sendEvent(notice, &f1);
    EXPECT_TRUE(f1.isAccepted());
    EXPECT_TRUE(error->isVisible());
    QTest::keyClick(notice, Qt::Key_F1, m);
    EXPECT_FALSE(error->isVisible());
    QTest::keyClick(notice, Qt::Key_F1, m);
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(gone(notice));
    delete notice;
  }
}

TEST_F(RunTimeInfoTest, EmptyTagShowsAnEmptyLine) {
  QPointer<RunTimeInfo> notice = showNotice(QString());
  QLabel* error = label(*notice, "LbError");
  ASSERT_NE(error, nullptr);
  QTest::keyClick(notice, Qt::Key_F1);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), "");
  delete notice;
}

TEST_F(RunTimeInfoTest, EscapeOrTheCloseBoxUnloadsIt) {
  const struct {
    const char* name;
    std::function<void(RunTimeInfo&)> act;
  } cases[] = {
      {"Escape", [](RunTimeInfo& n) { QTest::keyClick(&n, Qt::Key_Escape); }},
      {"Shift+Escape", [](RunTimeInfo& n) { QTest::keyClick(&n, Qt::Key_Escape, Qt::ShiftModifier); }},
      {"Ctrl+Escape", [](RunTimeInfo& n) { QTest::keyClick(&n, Qt::Key_Escape, Qt::ControlModifier); }},
      {"close box", [](RunTimeInfo& n) { n.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QPointer<RunTimeInfo> notice = showNotice(QStringLiteral("x"));
    // other keys do nothing
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_A, Qt::Key_F2, Qt::Key_Space}) {
      QTest::keyClick(notice, key);
    }
    ASSERT_FALSE(gone(notice));
    EXPECT_TRUE(notice->isVisible());
    c.act(*notice);
    EXPECT_TRUE(gone(notice));
  }
  EXPECT_TRUE(shell_.requests().empty());
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

TEST_F(RunTimeInfoTest, EitherLinkOpensTheCustomerAreaAndCloses) {
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    QPointer<RunTimeInfo> notice = showNotice(QStringLiteral("x"));
    QLabel* link = label(*notice, QStringLiteral("lbWeb(%1)").arg(i));
    ASSERT_NE(link, nullptr);
    // a right click, or a press taken off the link, is no click
    QTest::mouseClick(link, Qt::RightButton);
    QTest::mousePress(link, Qt::LeftButton);
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_FALSE(gone(notice));

    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(gone(notice));
  }
  EXPECT_EQ(shell_.targets(), QStringList({kCustomerAreaUrl, kCustomerAreaUrl}));
  EXPECT_TRUE(boxes_.boxes().isEmpty());
}

TEST_F(RunTimeInfoTest, RefusedLinkIsReportedAndTheNoticeClosesAllTheSame) {
  shell_.script({Error::runtime(5, "sin programa")});
  QPointer<RunTimeInfo> notice = showNotice(QStringLiteral("x"));
  QTest::mouseClick(label(*notice, "lbWeb(1)"), Qt::LeftButton);
  EXPECT_TRUE(gone(notice));
  ASSERT_EQ(boxes_.boxes().size(), 1);
  EXPECT_EQ(boxes_.boxes()[0].title, "Información");
  EXPECT_EQ(boxes_.boxes()[0].text,
            QString("No se ha podido acceder a la página ") + kCustomerAreaUrl);
}

// Waits until the window manager has framed `w` (at once when there is none);
// a window it never frames fails here, not later as a wrong position.
void waitForFrame(QWidget& w) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w)) << w.windowTitle().toStdString();
  if (QGuiApplication::platformName() == u"offscreen") return;
  // framed: the frame holds the client area and is larger on both axes. The
  // native window is asked: the widget keeps the frame it last saw until its
  // next move, and the frame extents may arrive after the window's last move.
  ASSERT_TRUE(test::waitFor([&w] {
    const QRect frame = w.windowHandle()->frameGeometry(), client = w.geometry();
    return frame.contains(client) && frame.width() > client.width() &&
           frame.height() > client.height();
  })) << "the window manager did not frame " << w.windowTitle().toStdString();
}

TEST_F(RunTimeInfoTest, CentresItselfOnTheScreenByItsOuterSize) {
  QWidget mainWindow;
  mainWindow.setWindowTitle("principal");
  mainWindow.resize(300, 200);
  mainWindow.show();
  ASSERT_NO_FATAL_FAILURE(waitForFrame(mainWindow));

  QPointer<RunTimeInfo> notice = showNotice(QStringLiteral("x"), &mainWindow);
  ASSERT_NO_FATAL_FAILURE(waitForFrame(*notice));
  const QRect screen = notice->screen()->geometry();
  const QRect frame = notice->windowHandle()->frameGeometry();
  const RutinasKovInicio::TwipsPosition expected = RutinasKovInicio::centredPosition(
      screen.width() * 15.0, screen.height() * 15.0, frame.width() * 15.0, frame.height() * 15.0);
  // Under an X window manager the frame is known only once the window is
  // mapped, so the notice is placed with the main window's frame; a dialog's
  // border may differ from it by a pixel or two.
  const double tolerance = QGuiApplication::platformName() == u"offscreen" ? 1.0 : 3.0;
  EXPECT_NE(frame, notice->geometry());
  EXPECT_NEAR(frame.left(), expected.left / 15.0, tolerance);
  EXPECT_NEAR(frame.top(), expected.top / 15.0, tolerance);
  delete notice;
  mainWindow.close();

  // the arithmetic: differences rounded half to even, then halved toward zero;
  // a notice larger than the screen gets negative coordinates
  const struct {
    double screen, window;
    int expected;
  } rows[] = {{9000, 9015, -7}, {9015, 9000, 7}, {10000, 9855, 72},
              {9000.5, 9000, 0}, {9001.5, 9000, 1}, {4000, 9855, -2927}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.screen);
    EXPECT_EQ(RutinasKovInicio::centredPosition(r.screen, r.screen, r.window, r.window),
              (RutinasKovInicio::TwipsPosition{r.expected, r.expected}));
  }
}

}  // namespace
}  // namespace kov
