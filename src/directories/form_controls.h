// Small controls the two directory dialogs share: a picture that acts as a
// button, a rectangle outline, and the pictures they show (drawn here).
#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace kov {

// A picture that reports a left click (press and release over it).
class ClickableImage : public QLabel {
  Q_OBJECT

 public:
  explicit ClickableImage(QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

// The outline of a rectangle, transparent inside and to the pointer.
class RectangleOutline : public QWidget {
  Q_OBJECT

 public:
  RectangleOutline(const QColor& color, QWidget* parent = nullptr);
  QColor borderColor() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

namespace pictures {
// A folder with a magnifying glass: open the folder (20 x 20).
QPixmap viewFolder();
// A folder with an ellipsis: choose another folder (15 x 18).
QPixmap browseFolder();
// A disk drive (15 x 18), the picker's decoration beside its drive list.
QPixmap drive();
}  // namespace pictures

}  // namespace kov
