#include "directories/cambiar_dir.h"

#include <QEvent>

#include "common/rutinas_kov_inicio.h"
#include "platform/platform.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/ui/twips.h"

namespace kov {

CambiarDir::CambiarDir(Platform& platform, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      platform_(platform) {
  setObjectName(QStringLiteral("CambiarDir"));
  setWindowTitle(QStringLiteral("Cambiar Directorio de Datos"));
  setModal(true);
  setFixedSize(twips::toPixels(8010, 3195));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  RutinasKovInicio::CentrarFormulario(*this);
  if (parent) setWindowIcon(parent->window()->windowIcon());
}

bool CambiarDir::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  if (event->type() == QEvent::WindowActivate) Form_Activate();
  return handled;
}

void CambiarDir::Form_Activate() {
  if (!PrimeraActivacion) return;
  PrimeraActivacion = false;
  platform_.mousePointer.set(kPointerDefault);
}

}  // namespace kov
