#include "launcher/aplicaciones.h"

namespace kov {
namespace {

QString programa(const char* codigo) {
  return QString::fromLatin1(codigo) + QString::number(kEjercicio) + QStringLiteral(".exe");
}

}  // namespace

TablaAplicaciones LlenarAplicaciones() {
  const QString ejercicio = QString::number(kEjercicio);
  const QString anterior = QString::number(kEjercicio - 1);
  return {{
      {programa("VOQ"), QStringLiteral("Estimación Objetiva - Iva ") + ejercicio},
      {programa("ZUM"), QStringLiteral("Renta y Patrimonio - Ejercicio ") + anterior},
      {programa("HOX"), QStringLiteral("Facturación ") + ejercicio},
      {programa("YOL"), QStringLiteral("Sociedades y Cuentas Anuales ") + anterior},
      {QStringLiteral("RepararBD.exe"), QStringLiteral("Copias de Seguridad")},
      {QStringLiteral("RepararBD.exe"), QStringLiteral("Reparar Bases de Datos")},
  }};
}

}  // namespace kov
