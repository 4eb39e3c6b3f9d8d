#include "repair/reparar_bd.h"

#include "common/rutinas_kov_inicio.h"

namespace kov {

RepararBD::RepararBD(Platform& platform, QWidget* parent)
    : FormularioModal(platform, parent, QStringLiteral("RepararBD"),
                      QStringLiteral("Reparar Bases de Datos"), 11250, 5610) {
  RutinasKovInicio::centreWindow(*this);  // whatever the screen height
}

}  // namespace kov
