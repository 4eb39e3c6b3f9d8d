/*
 * Builds the launcher's six rows from kEjercicio: each application's executable is its code plus
 * the year, and the backup and repair rows both point at RepararBD.exe.
 */
#include "launcher/aplicaciones.h"

namespace kov {
namespace {

// The executable of the application with code `code` ("ZUM" ...) for the year.
QString executable(const char* code) {
  return QString::fromLatin1(code) + QString::number(kEjercicio) + QStringLiteral(".exe");
}

}  // namespace

ApplicationTable applicationTable() {
  const QString year = QString::number(kEjercicio);
  // The income-tax and company rows cover the previous fiscal year, e.g. 2024 when kEjercicio is
  // 2025.
  const QString yearBefore = QString::number(kEjercicio - 1);
  return {{
      {executable("VOQ"), QStringLiteral("Estimación Objetiva - Iva ") + year},
      {executable("ZUM"), QStringLiteral("Renta y Patrimonio - Ejercicio ") + yearBefore},
      {executable("HOX"), QStringLiteral("Facturación ") + year},
      {executable("YOL"), QStringLiteral("Sociedades y Cuentas Anuales ") + yearBefore},
      {QStringLiteral("RepararBD.exe"), QStringLiteral("Copias de Seguridad")},
      {QStringLiteral("RepararBD.exe"), QStringLiteral("Reparar Bases de Datos")},
  }};
}

}  // namespace kov
