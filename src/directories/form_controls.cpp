/*
 * Implements the picture button, the frame outline and the three pictures the directory dialogs
 * show. ClickableImage turns a left press followed by a left release inside its own rectangle into
 * one clicked() signal, with pressed_ linking the two events. RectangleOutline paints a one-pixel
 * frame and lets the pointer through to what lies under it. Each picture is drawn with QPainter
 * onto a transparent pixmap, and the two folder pictures share drawFolder.
 */
#include "directories/form_controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "common/colors.h"

namespace kov {

ClickableImage::ClickableImage(QWidget* parent) : QLabel(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ClickableImage::mousePressEvent(QMouseEvent* event) {
  // Accepting keeps the press on this picture instead of passing it to the parent.
  event->accept();
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void ClickableImage::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // A release with no left press on this picture before it does nothing.
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  // Releasing after dragging off the picture cancels the click; pressed_ is cleared either way.
  if (rect().contains(event->position().toPoint())) emit clicked();
}

RectangleOutline::RectangleOutline(const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {
  // Clicks pass through the frame to the controls drawn under it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

void RectangleOutline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(color_, 1));
  painter.setBrush(Qt::NoBrush);
  // The -1 keeps the right and bottom edges inside the widget: a 1-pixel pen on a 100 x 50 rect()
  // would outline pixels 0 to 100, one column past the edge.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

namespace pictures {
namespace {

const QColor kFolderBack{0xD9, 0xA4, 0x41};
const QColor kFolderFront{0xF5, 0xC9, 0x6A};
const QColor kOutline{0x7A, 0x55, 0x12};

QPixmap blank(int width, int height) {
  QPixmap pixmap(width, height);
  // Only what is painted afterwards shows; the rest keeps the dialog's background.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A folder in the rectangle `r`: a tab at the top left, the body below.
void drawFolder(QPainter& p, const QRectF& r) {
  // The tab is a quarter of the height: 2.5 pixels for the 10-pixel folder of browseFolder.
  const qreal tab = r.height() * 0.25;
  QPainterPath back;
  back.moveTo(r.left(), r.top() + tab);
  back.lineTo(r.left(), r.top());
  back.lineTo(r.left() + r.width() * 0.4, r.top());
  back.lineTo(r.left() + r.width() * 0.5, r.top() + tab);
  back.lineTo(r.right(), r.top() + tab);
  back.lineTo(r.right(), r.bottom());
  back.lineTo(r.left(), r.bottom());
  back.closeSubpath();
  p.setPen(QPen(kOutline, 1));
  p.setBrush(kFolderBack);
  p.drawPath(back);
  p.setBrush(kFolderFront);
  // The front starts 1.6 tabs below the top, so the back and its tab show above it; with height 11
  // it starts 4.4 pixels down.
  p.drawRect(QRectF(r.left(), r.top() + tab * 1.6, r.width(), r.height() - tab * 1.6));
}

}  // namespace

QPixmap viewFolder() {
  QPixmap pixmap = blank(20, 20);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The .5 offsets put the 1-pixel outline on pixel centres, so antialiasing keeps it sharp.
  drawFolder(p, QRectF(1.5, 3.5, 14, 11));
  // the lens over the folder's lower right corner, and its handle
  p.setPen(QPen(colors::kText, 1.6));
  p.setBrush(QColor(0xDD, 0xEE, 0xFF, 200));
  p.drawEllipse(QPointF(12.5, 12.5), 3.6, 3.6);
  p.setPen(QPen(colors::kText, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(15.2, 15.2), QPointF(18.5, 18.5));
  return pixmap;
}

QPixmap browseFolder() {
  QPixmap pixmap = blank(15, 18);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  drawFolder(p, QRectF(0.5, 3.5, 13.5, 10));
  p.setPen(Qt::NoPen);
  p.setBrush(colors::kText);
  // Three dots at x 3.5, 7.5 and 11.5, below the folder.
  for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(3.5 + i * 4, 16), 1.1, 1.1);
  return pixmap;
}

QPixmap drive() {
  QPixmap pixmap = blank(15, 18);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colors::kText, 1));
  p.setBrush(QColor(0xC8, 0xC8, 0xC8));
  p.drawRoundedRect(QRectF(0.5, 6.5, 14, 7), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3C, 0xB0, 0x3C));
  p.drawEllipse(QPointF(11.5, 10), 1.2, 1.2);
  p.setBrush(QColor(0x70, 0x70, 0x70));
  p.drawRect(QRectF(2.5, 9.5, 5, 1));
  return pixmap;
}

}  // namespace pictures
}  // namespace kov
