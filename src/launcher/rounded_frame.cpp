#include "launcher/rounded_frame.h"

#include <QPainter>
#include <algorithm>

namespace kov {

RoundedFrame::RoundedFrame(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

void RoundedFrame::setBorderColor(const QColor& color) {
  color_ = color;
  update();
}

void RoundedFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color_);
  pen.setWidth(1);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // corners a sixth of the shorter side, as the classic rounded-rectangle shape draws them
  const qreal radius = std::min(width(), height()) / 6.0;
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace kov
