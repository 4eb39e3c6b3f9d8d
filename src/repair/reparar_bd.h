// RepararBD: the modal dialog that repairs and compacts the year's databases.
// For now it is the bare window: caption, size, icon and the pointer reset
// at its first activation; its controls come later.
#pragma once

#include "common/formulario_modal.h"

namespace kov {

class RepararBD : public FormularioModal {
  Q_OBJECT

 public:
  explicit RepararBD(Platform& platform, QWidget* parent = nullptr);
};

}  // namespace kov
