// RepararBD: the modal dialog that repairs and compacts the year's databases.
// For now it is the bare window: caption, size, icon and the pointer reset
// at its first activation; its controls come later.
#pragma once

#include <QDialog>

namespace kov {

struct Platform;

class RepararBD : public QDialog {
  Q_OBJECT

 public:
  // `parent` is the main window, whose icon the dialog takes.
  explicit RepararBD(Platform& platform, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;

 private:
  void Form_Activate();

  Platform& platform_;
  bool PrimeraActivacion = true;  // set at load, cleared by the first activation
};

}  // namespace kov
