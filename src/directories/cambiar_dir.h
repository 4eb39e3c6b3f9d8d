// CambiarDir: the modal dialog that edits the programs and data directories.
// For now it is the bare window: caption, size, icon and the pointer reset
// at its first activation; its controls come later.
#pragma once

#include <QDialog>

namespace kov {

struct Platform;

class CambiarDir : public QDialog {
  Q_OBJECT

 public:
  // `parent` is the main window, whose icon the dialog takes.
  explicit CambiarDir(Platform& platform, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;

 private:
  void Form_Activate();

  Platform& platform_;
  bool PrimeraActivacion = true;  // set at load, cleared by the first activation
};

}  // namespace kov
