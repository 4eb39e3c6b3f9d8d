// CambiarDir: the modal dialog that edits the programs and data directories.
// For now it is the bare window: caption, size, icon and the pointer reset
// at its first activation; its controls come later.
#pragma once

#include "common/formulario_modal.h"

namespace kov {

class CambiarDir : public FormularioModal {
  Q_OBJECT

 public:
  explicit CambiarDir(Platform& platform, QWidget* parent = nullptr);
};

}  // namespace kov
