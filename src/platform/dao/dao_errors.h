// The DAO error numbers the facade reports, with their Spanish descriptions.
// The numbers are those DAO 3.5 gives for the same failures, so code written
// against DAO tests the same values.
#pragma once

#include <QString>

namespace kov::dao {

enum DaoError : int {
  kDaoInvalidArgument = 3001,     // "Argumento no válido."
  kDaoFileNotFound = 3024,        // "No se encuentra el archivo 'X'."
  kDaoDiskFull = 3026,            // no room on the disk
  kDaoInvalidPassword = 3031,     // "Contraseña no válida."
  kDaoDiskOrNetworkError = 3043,  // any other failure of the file system
  kDaoInvalidPath = 3044,         // "'X' no es una ruta válida..."
  kDaoFileInUse = 3045,           // "No se puede usar 'X'; el archivo ya está en uso."
  kDaoDamagedDatabase = 3049,     // the database is damaged or not one the engine reads
  kDaoCannotOpenFile = 3051,      // the folder may not be written
  kDaoInvalidFileName = 3055,     // "'X' no es un nombre de archivo válido."
  kDaoDatabaseExists = 3204,      // "La base de datos ya existe."
  kDaoObjectInvalid = 3420,       // the object was closed
};

// The description of 3044 for `path`.
inline QString invalidPath(const QString& path) {
  return QStringLiteral(
             "'%1' no es una ruta válida. Compruebe que la ruta está bien escrita y que la "
             "unidad en la que se encuentra el archivo está disponible.")
      .arg(path);
}

}  // namespace kov::dao
