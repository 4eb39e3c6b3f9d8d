/*
 * Builds the base that the modal dialogs share. The constructor fixes the window flags, turns the
 * twips size into a fixed pixel size, fills the background with white and copies the icon of the
 * parent's top-level window. event() then passes every activation on to the virtual Form_Activate,
 * and the base version of it resets the pointer only the first time.
 */
#include "common/formulario_modal.h"

#include <QEvent>

#include "platform/platform.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/ui/twips.h"

namespace kov {

FormularioModal::FormularioModal(Platform& platform, QWidget* parent, const QString& name,
                                 const QString& caption, int widthTwips, int heightTwips)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      platform_(platform) {
  setObjectName(name);
  setWindowTitle(caption);
  setModal(true);
  setFixedSize(twips::toPixels(widthTwips, heightTwips));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  if (parent) setWindowIcon(parent->window()->windowIcon());
}

bool FormularioModal::event(QEvent* event) {
  // The base QDialog handles the event first, so Form_Activate runs after Qt has processed the
  // activation, and Qt's own return value is kept.
  const bool handled = QDialog::event(event);
  if (event->type() == QEvent::WindowActivate) Form_Activate();
  return handled;
}

void FormularioModal::Form_Activate() {
  if (!PrimeraActivacion) return;
  PrimeraActivacion = false;
  platform_.mousePointer.set(kPointerDefault);
}

}  // namespace kov
