/*
 * Turns mouse events into the label's signals: moves emit pointerMoved, and clicked needs a left
 * press followed by a left release inside the label.
 */
#include "launcher/active_label.h"

#include <QMouseEvent>

namespace kov {

ActiveLabel::ActiveLabel(QWidget* parent) : QLabel(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

void ActiveLabel::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  emit pointerMoved();
}

void ActiveLabel::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void ActiveLabel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  // Releasing outside the label drops the click, but pressed_ is cleared either way.
  if (rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace kov
