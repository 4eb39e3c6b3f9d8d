// A label that reports pointer moves over it and clicks on it, for the click
// areas and the text links of the main window.
#pragma once

#include <QLabel>

namespace kov {

class ActiveLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ActiveLabel(QWidget* parent = nullptr);

 signals:
  void pointerMoved();  // every move over the label, with or without a button held
  void clicked();       // left button pressed and released over the label

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace kov
