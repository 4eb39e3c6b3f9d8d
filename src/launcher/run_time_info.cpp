#include "launcher/run_time_info.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTextLayout>

#include "common/rutinas_kov_inicio.h"
#include "launcher/addresses.h"
#include "platform/ui/fonts.h"
#include "platform/ui/twips.h"

namespace kov {
namespace {

// Client area in twips.
constexpr int kClientWidth = 9855;
constexpr int kClientHeight = 5325;

const QColor kLinkColor(0xFF, 0x80, 0x00);
const QColor kErrorColor(0xC0, 0x00, 0x00);

QString textA() {
  return QStringLiteral(
      "Faltan componentes del sistema (windows) necesarios para el correcto funcionamiento de "
      "nuestro programa, es necesario instalar en su equipo el RunTime de Microsoft ©.");
}

// Where the run of spaces of text B starts, and its length.
constexpr int kGapStart = 75;
constexpr int kGapLength = 47;

// The gap of 47 spaces on the second line is where lbWeb(0) lies.
QString textB() {
  return QStringLiteral("Puede descargar el RunTime de nuestra página web, accediendo en el apartado") +
         QString(kGapLength, u' ') + QStringLiteral("o pulsando sobre el");
}

// A word-wrapped label whose run of spaces is drawn at least as wide as a
// link laid over it needs. The caption's characters stay as they are; only
// the advance of those spaces grows when the font's spaces are narrow.
class GapLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // The run [start, start + length) ends no further left than `minEnd`
  // (label coordinates).
  void reserveGap(int start, int length, int minEnd) {
    gapStart_ = start;
    gapLength_ = length;
    minEnd_ = minEnd;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QTextLayout layout(text(), font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layoutLines(layout);
    const double extra = extraSpacing(layout);
    if (extra > 0) {
      QTextLayout::FormatRange range;
      range.start = gapStart_;
      range.length = gapLength_;
      range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
      range.format.setFontLetterSpacing(extra);
      layout.setFormats({range});
      layoutLines(layout);
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    layout.draw(&painter, QPointF(0, 0));
  }

 private:
  void layoutLines(QTextLayout& layout) const {
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width());
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout.endLayout();
  }

  // Extra advance per space so that the run ends at minEnd_; 0 when it does.
  double extraSpacing(const QTextLayout& layout) const {
    if (gapLength_ <= 0) return 0;
    const QTextLine first = layout.lineForTextPosition(gapStart_);
    const QTextLine last = layout.lineForTextPosition(gapStart_ + gapLength_);
    if (!first.isValid() || !last.isValid() || first.lineNumber() != last.lineNumber()) return 0;
    const double start = first.cursorToX(gapStart_);
    const double end = first.cursorToX(gapStart_ + gapLength_);
    return std::max(0.0, (minEnd_ - start) / gapLength_ - (end - start) / gapLength_);
  }

  int gapStart_ = 0;
  int gapLength_ = 0;
  int minEnd_ = 0;
};

QString linkToolTip() {
  return QStringLiteral(" Acceder a ...  ") + QLatin1String(kCustomerAreaUrl) + u' ';
}

}  // namespace

RunTimeInfo::RunTimeInfo(Platform& platform, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      platform_(platform) {
  setObjectName(QStringLiteral("RunTimeInfo"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("  Información para nuestros clientes"));
  setFixedSize(twips::toPixels(kClientWidth, kClientHeight));
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  createControls();
  Form_Load(mainWindow);
}

QLabel* RunTimeInfo::createLabel(const QString& name, const QString& text, const QFont& font,
                                 int left, int top, int width, int height, QLabel* label) {
  if (!label) label = new QLabel(this);
  label->setText(text);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setFocusPolicy(Qt::NoFocus);
  label->setGeometry(twips::toPixels(left, top, width, height));
  return label;
}

void RunTimeInfo::createControls() {
  const QFont verdana = fonts::font(QStringLiteral("Verdana"), 9.75);
  const QFont verdanaBold = fonts::font(QStringLiteral("Verdana"), 9.75, true);

  ImApli = createLabel(QStringLiteral("ImApli"), {}, font(), 1110, 420, 1050, 960);
  ImApli->setPixmap(imApliPicture());
  ImApli->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Lb[0] = createLabel(QStringLiteral("Lb(0)"), QStringLiteral("KOV Profesionales"),
                      fonts::font(QStringLiteral("Arial"), 21.75), 2340, 780, 3630, 495);
  QPalette black = Lb[0]->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  Lb[0]->setPalette(black);
  Lb[0]->adjustSize();

  Lb[1] = createLabel(QStringLiteral("Lb(1)"), textA(), verdana, 1290, 2010, 7335, 825);
  auto* textBLabel = new GapLabel(this);
  Lb[2] = createLabel(QStringLiteral("Lb(2)"), textB(), verdana, 1290, 3150, 6915, 525,
                      textBLabel);
  for (QLabel* l : {Lb[1], Lb[2]}) {
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  Lb[3] = createLabel(QStringLiteral("Lb(3)"), QStringLiteral("siguiente enlace: "), verdana, 1290,
                      3645, 1770, 240);
  Lb[3]->adjustSize();

  // The links lie above Lb(2), so a click on their text reaches them.
  const struct {
    const char* text;
    int left, top, width, height;
  } links[] = {
      {"AREA de CLIENTES - Utilidades", 2520, 3390, 3315, 240},
      {"RunTime de Microsoft ©", 3060, 3645, 2595, 240},
  };
  for (int i = 0; i < 2; ++i) {
    const auto& l = links[i];
    QLabel* link = createLabel(QStringLiteral("lbWeb(%1)").arg(i), QString::fromUtf8(l.text),
                               verdanaBold, l.left, l.top, l.width, l.height);
    QPalette orange = link->palette();
    orange.setColor(QPalette::WindowText, kLinkColor);
    link->setPalette(orange);
    link->setAlignment(Qt::AlignCenter);
    // sized to its text around the same centre
    const QPoint centre = link->geometry().center();
    link->adjustSize();
    link->move(centre - link->rect().center());
    link->setCursor(Qt::WhatsThisCursor);
    link->setProperty("Tag", QString::fromLatin1(kCustomerAreaUrl));
    link->setToolTip(linkToolTip());
    link->setAccessibleName(link->text());
    link->setAccessibleDescription(linkToolTip().trimmed());
    link->installEventFilter(this);
    link->raise();
    lbWeb[i] = link;
  }
  // the gap of text B reaches past lbWeb(0), with a space's width to spare
  const int spaceWidth = QFontMetrics(verdana).horizontalAdvance(u' ');
  textBLabel->reserveGap(kGapStart, kGapLength,
                         lbWeb[0]->geometry().right() + 1 + spaceWidth - Lb[2]->x());

  LbError = createLabel(QStringLiteral("LbError"), QStringLiteral("LbError"),
                        fonts::font(QStringLiteral("Arial"), 9), 150, 5010, 615, 225);
  QPalette red = LbError->palette();
  red.setColor(QPalette::WindowText, kErrorColor);
  LbError->setPalette(red);
  LbError->hide();
}

QPixmap RunTimeInfo::imApliPicture() {
  QPixmap picture(70, 64);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // centre x, centre y, radius: each disc larger and higher than the last
  const struct {
    double x, y, r;
    QColor colour;
  } discs[] = {
      {11, 53, 7, QColor(0xFF, 0xA0, 0x30)},
      {28, 37, 10, QColor(0xFF, 0x8C, 0x1A)},
      {51, 19, 15, QColor(0xF2, 0x78, 0x00)},
  };
  for (const auto& d : discs) {
    QRadialGradient shade(QPointF(d.x - d.r / 3, d.y - d.r / 3), d.r * 1.4);
    shade.setColorAt(0, d.colour.lighter(135));
    shade.setColorAt(1, d.colour);
    painter.setBrush(shade);
    painter.drawEllipse(QPointF(d.x, d.y), d.r, d.r);
  }
  return picture;
}

void RunTimeInfo::Form_Load(QWidget* mainWindow) {
  centreOnScreen(mainWindow);
  LbError->clear();
  LbError->adjustSize();
  if (mainWindow) setWindowIcon(mainWindow->window()->windowIcon());
}

void RunTimeInfo::centreOnScreen(const QWidget* mainWindow) {
  // The outer size counts. Making the native window first lets a platform
  // that knows its frame report it before the window is shown; an X window
  // manager tells only once the window is mapped, so the frame of the shown
  // main window, decorated by the same manager, stands in for it.
  create();
  const auto marginsOf = [](const QWidget& w) {
    const QRect outer = w.frameGeometry();
    const QRect inner = w.geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
  };
  QMargins frame = marginsOf(*this);
  const QWidget* main = mainWindow ? mainWindow->window() : nullptr;
  if (frame.isNull() && main && main->isVisible()) frame = marginsOf(*main);

  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect area = s->geometry();
  const QSize outer = size().grownBy(frame);
  const RutinasKovInicio::TwipsPosition pos = RutinasKovInicio::centredPosition(
      twips::fromPixels(area.width()), twips::fromPixels(area.height()),
      twips::fromPixels(outer.width()), twips::fromPixels(outer.height()));
  // placed by its client area, which the frame then surrounds
  const QPoint client(area.left() + twips::toPixels(pos.left) + frame.left(),
                      area.top() + twips::toPixels(pos.top) + frame.top());
  setGeometry(QRect(client, size()));
}

void RunTimeInfo::Form_Activate() {
  LbError->setText(tag_);
  LbError->adjustSize();
}

bool RunTimeInfo::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) Form_Activate();
  return QDialog::event(event);
}

void RunTimeInfo::keyPressEvent(QKeyEvent* event) {
  // the shift state is ignored
  switch (event->key()) {
    case Qt::Key_F1:
      event->accept();
      LbError->setVisible(!LbError->isVisible());
      return;
    case Qt::Key_Escape:
      event->accept();
      close();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

bool RunTimeInfo::eventFilter(QObject* watched, QEvent* event) {
  const int index = watched == lbWeb[0] ? 0 : watched == lbWeb[1] ? 1 : -1;
  if (index >= 0 && (event->type() == QEvent::MouseButtonPress ||
                     event->type() == QEvent::MouseButtonRelease)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      pressedLink_ = index;
      return true;
    }
    const bool inside = lbWeb[index]->rect().contains(mouse->position().toPoint());
    const bool click = pressedLink_ == index && inside;
    pressedLink_ = -1;
    if (click) lbWeb_Click(index);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void RunTimeInfo::lbWeb_Click(int index) {
  RutinasKovInicio::AccederPagina(platform_, lbWeb[index]->property("Tag").toString());
  close();
}

}  // namespace kov
