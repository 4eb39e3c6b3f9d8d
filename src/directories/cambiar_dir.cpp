#include "directories/cambiar_dir.h"

#include "common/rutinas_kov_inicio.h"

namespace kov {

CambiarDir::CambiarDir(Platform& platform, QWidget* parent)
    : FormularioModal(platform, parent, QStringLiteral("CambiarDir"),
                      QStringLiteral("Cambiar Directorio de Datos"), 8010, 3195) {
  RutinasKovInicio::CentrarFormulario(*this);
}

}  // namespace kov
