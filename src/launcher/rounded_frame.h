// The outline of a rounded rectangle, transparent inside and to the pointer:
// the highlight frame of the main window.
#pragma once

#include <QColor>
#include <QWidget>

namespace kov {

class RoundedFrame : public QWidget {
  Q_OBJECT

 public:
  explicit RoundedFrame(QWidget* parent = nullptr);

  void setBorderColor(const QColor& color);
  QColor borderColor() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_{Qt::black};
};

}  // namespace kov
