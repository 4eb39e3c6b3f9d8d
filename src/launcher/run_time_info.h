// RunTimeInfo: the notice shown when the database components are missing.
// It asks for the runtime to be installed, links to the customer-area page,
// and keeps the failed step's text in LbError, hidden until F1.
#pragma once

#include <QDialog>
#include <QString>
#include <array>

class QLabel;
class QPixmap;

namespace kov {

struct Platform;

class RunTimeInfo : public QDialog {
  Q_OBJECT

 public:
  // Loads the notice (its load handler runs here). `mainWindow` lends its
  // icon; it may be null. The notice deletes itself when it is closed.
  RunTimeInfo(Platform& platform, QWidget* mainWindow);

  // Free text set before showing: the failure text, shown in LbError once
  // the notice is activated.
  const QString& tag() const { return tag_; }
  void setTag(const QString& tag) { tag_ = tag; }

  // The picture of ImApli: three orange discs rising to the right, 70 x 64.
  static QPixmap imApliPicture();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createControls();
  QLabel* createLabel(const QString& name, const QString& text, const QFont& font, int left,
                      int top, int width, int height, QLabel* label = nullptr);
  void Form_Load(QWidget* mainWindow);
  void centreOnScreen(const QWidget* mainWindow);
  void Form_Activate();
  void lbWeb_Click(int index);

  // Controls, with the names of the system; each has its objectName
  // ("Lb(1)", "lbWeb(0)" ...), by which tests find it.
  QLabel* ImApli = nullptr;
  std::array<QLabel*, 4> Lb{};
  std::array<QLabel*, 2> lbWeb{};
  QLabel* LbError = nullptr;

  Platform& platform_;
  QString tag_;
  int pressedLink_ = -1;  // index of the lbWeb label the left button went down on
};

}  // namespace kov
