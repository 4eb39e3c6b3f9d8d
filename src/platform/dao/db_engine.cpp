#include "platform/dao/db_engine.h"

#include "platform/jet/write/create.h"
#include "platform/winfs/winfs.h"

namespace kov::dao {
namespace {

Status daoError(int number, const QString& description) {
  return Status::error(Status::Code::kIoError, description.toStdString(), number);
}

QString invalidPath(const QString& path) {
  return QStringLiteral(
             "'%1' no es una ruta válida. Compruebe que la ruta está bien escrita y que la "
             "unidad en la que se encuentra el archivo está disponible.")
      .arg(path);
}

// The DAO error for a failure of the engine while creating `name`.
Status fromEngine(const Status& engine, const QString& name) {
  using namespace jet::create_error;
  QString folder = name.left(name.lastIndexOf(u'\\'));
  if (folder.endsWith(u':')) folder += u'\\';
  switch (engine.runtimeError()) {
    case kFileExists:
      return daoError(kDaoDatabaseExists, QStringLiteral("La base de datos ya existe."));
    case kBadFileName:
      return daoError(kDaoInvalidFileName,
                      QStringLiteral("'%1' no es un nombre de archivo válido.").arg(name));
    case kPathNotFound:
      return daoError(kDaoInvalidPath, invalidPath(folder));
    case kPermissionDenied:
      return daoError(kDaoCannotOpenFile,
                      QStringLiteral("No se puede crear el archivo '%1'. No tiene permiso para "
                                     "escribir en la carpeta '%2'.")
                          .arg(name, folder));
    case kDiskFull:
      return daoError(kDaoDiskFull, QStringLiteral("No hay espacio suficiente en el disco."));
    case 0:
      break;  // not a file-system failure: locale or password
    default:
      return daoError(kDaoDiskOrNetworkError, QStringLiteral("Error de disco o de red."));
  }
  return daoError(kDaoInvalidArgument, QStringLiteral("Argumento no válido."));
}

}  // namespace

Result<Database> DBEngine::CreateDatabase(const QString& name, const QString& locale,
                                          int options) {
  constexpr int kAccepted = dbVersion40 | dbDecrypt;
  if ((options & ~kAccepted) != 0) {
    return daoError(kDaoInvalidArgument, QStringLiteral("Argumento no válido."));
  }
  auto parsed = jet::parseLocale(locale.toStdString());
  if (!parsed) return daoError(kDaoInvalidArgument, QStringLiteral("Argumento no válido."));
  if (!jet::checkDatabasePassword(parsed->password)) {
    return daoError(kDaoInvalidPassword, QStringLiteral("Contraseña no válida."));
  }

  Result<QString> full = fs_.fullPath(name);
  if (!full) return daoError(kDaoInvalidPath, invalidPath(name));
  Result<std::filesystem::path> host = fs_.toHost(*full);
  if (!host) return daoError(kDaoInvalidPath, invalidPath(*full));
  if (full->endsWith(u'\\')) {  // a drive root names no file
    return daoError(kDaoInvalidFileName,
                    QStringLiteral("'%1' no es un nombre de archivo válido.").arg(*full));
  }

  Status created = jet::createDatabase(*host, *parsed);
  if (!created) return fromEngine(created, *full);
  return Database(*full, *host);
}

}  // namespace kov::dao
