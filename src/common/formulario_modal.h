// FormularioModal: what every modal dialog of the program shares: a fixed
// size given in twips, a white background, the main window's icon, and the
// default mouse pointer set back at its first activation (the caller sets the
// hourglass just before showing it).
#pragma once

#include <QDialog>

namespace kov {

struct Platform;

class FormularioModal : public QDialog {
  Q_OBJECT

 public:
  // `parent` is the main window, whose icon the dialog takes.
  FormularioModal(Platform& platform, QWidget* parent, const QString& name, const QString& caption,
                  int widthTwips, int heightTwips);

 protected:
  bool event(QEvent* event) override;
  // Runs at every activation; the base resets the pointer at the first one.
  virtual void Form_Activate();

  Platform& platform_;
  bool PrimeraActivacion = true;  // set at load, cleared by the first activation
};

}  // namespace kov
