#include "repair/reparar_bd.h"

#include <QEvent>

#include "common/rutinas_kov_inicio.h"
#include "platform/platform.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/ui/twips.h"

namespace kov {

RepararBD::RepararBD(Platform& platform, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      platform_(platform) {
  setObjectName(QStringLiteral("RepararBD"));
  setWindowTitle(QStringLiteral("Reparar Bases de Datos"));
  setModal(true);
  setFixedSize(twips::toPixels(11250, 5610));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  RutinasKovInicio::centreWindow(*this);  // whatever the screen height
  if (parent) setWindowIcon(parent->window()->windowIcon());
}

bool RepararBD::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  if (event->type() == QEvent::WindowActivate) Form_Activate();
  return handled;
}

void RepararBD::Form_Activate() {
  if (!PrimeraActivacion) return;
  PrimeraActivacion = false;
  platform_.mousePointer.set(kPointerDefault);
}

}  // namespace kov
