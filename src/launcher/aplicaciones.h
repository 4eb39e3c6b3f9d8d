// The application table of the main window: one row per picture, holding the
// program file to start and the window title by which a running copy is found.
#pragma once

#include <QString>
#include <array>

namespace kov {

// The fiscal year of this edition of the suite.
inline constexpr int kEjercicio = 2025;

struct ApplicationRow {
  QString program;  // file name of the executable, e.g. "ZUM2025.exe"
  QString title;    // title of its main window, e.g. "Renta y Patrimonio - Ejercicio 2024"
};

inline constexpr int kApplicationRows = 6;
inline constexpr int kBackupRow = 4;  // the backup program
inline constexpr int kRepairRow = 5;  // opens the repair dialog

using ApplicationTable = std::array<ApplicationRow, kApplicationRows>;

// The six rows, in picture order: four applications, backup, repair.
ApplicationTable applicationTable();

}  // namespace kov
