/*
 * Creates Jet databases for DBEngine.CreateDatabase. It checks the options, locale and password
 * before it touches any path, resolves the Windows name to a host file through WinFs, and then has
 * the Jet writer create the file. Each failure leaves as a DAO number with a Spanish description.
 * fromEngine turns the engine's runtime error into the DAO one and keeps the engine's own code and
 * system error.
 */
#include "platform/dao/db_engine.h"

#include "platform/jet/write/create.h"
#include "platform/winfs/winfs.h"

namespace kov::dao {
namespace {

Error daoError(ErrorCode code, int number, const QString& description) {
  return Error(code, ErrorNumbering::kDao, number, description.toStdString());
}

Error invalidArgument() {
  return daoError(ErrorCode::kInvalidArgument, kDaoInvalidArgument,
                  QStringLiteral("Argumento no válido."));
}

// The DAO error for a failure of the engine while creating `name`; the
// engine's code and system error stay.
Error fromEngine(const Error& engine, const QString& name) {
  // For "C:\db\a.mdb" this gives "C:\db". For "C:\a.mdb" it gives "C:", which the next line turns
  // into "C:\" so that messages name the drive root.
  QString folder = name.left(name.lastIndexOf(u'\\'));
  if (folder.endsWith(u':')) folder += u'\\';
  auto dao = [&engine](int number, const QString& description) {
    return engine.withNumber(ErrorNumbering::kDao, number, description.toStdString());
  };
  // Tested before the switch because a zero number would otherwise reach the default and become
  // 3043.
  if (engine.runtimeError() == 0) {  // not a file-system failure: locale or password
    return dao(kDaoInvalidArgument, QStringLiteral("Argumento no válido."));
  }
  switch (engine.runtimeError()) {
    case kErrFileExists:
      return dao(kDaoDatabaseExists, QStringLiteral("La base de datos ya existe."));
    case kErrBadFileName:
      return dao(kDaoInvalidFileName,
                 QStringLiteral("'%1' no es un nombre de archivo válido.").arg(name));
    case kErrPathNotFound:
      return dao(kDaoInvalidPath, invalidPath(folder));
    case kErrPermissionDenied:
      return dao(kDaoCannotOpenFile,
                 QStringLiteral("No se puede crear el archivo '%1'. No tiene permiso para "
                                "escribir en la carpeta '%2'.")
                     .arg(name, folder));
    case kErrDiskFull:
      return dao(kDaoDiskFull, QStringLiteral("No hay espacio suficiente en el disco."));
    // Any number not listed above becomes 3043, for example 57 for a device I/O error.
    default:
      return dao(kDaoDiskOrNetworkError, QStringLiteral("Error de disco o de red."));
  }
}

}  // namespace

Result<Database> DBEngine::CreateDatabase(const QString& name, const QString& locale,
                                          int options) {
  // Only these two bits are accepted. For example, options = dbEncrypt (2) leaves 2 & ~68 = 2,
  // which is nonzero, so the call gives 3001.
  constexpr int kAccepted = dbVersion40 | dbDecrypt;
  if ((options & ~kAccepted) != 0) return invalidArgument();
  auto parsed = jet::parseLocale(locale.toStdString());
  if (!parsed.ok()) return invalidArgument();
  // This check runs before any path is resolved, so an overlong password reports 3031 even when
  // the name is also bad.
  if (!jet::checkDatabasePassword(parsed->password).ok()) {
    return daoError(ErrorCode::kInvalidArgument, kDaoInvalidPassword,
                    QStringLiteral("Contraseña no válida."));
  }

  Result<QString> full = fs_.fullPath(name);
  // A name that cannot be resolved is reported as it was given. A resolved name that has no host
  // file is reported in full, with kNotFound as its code.
  if (!full.ok()) return daoError(ErrorCode::kInvalidArgument, kDaoInvalidPath, invalidPath(name));
  Result<std::filesystem::path> host = fs_.toHost(*full);
  if (!host.ok()) return daoError(ErrorCode::kNotFound, kDaoInvalidPath, invalidPath(*full));
  if (full->endsWith(u'\\')) {  // a drive root names no file
    return daoError(ErrorCode::kInvalidArgument, kDaoInvalidFileName,
                    QStringLiteral("'%1' no es un nombre de archivo válido.").arg(*full));
  }

  Status created = jet::createDatabase(*host, *parsed);
  // Engine failures name the full Windows path, not the host one.
  if (!created.ok()) return fromEngine(created.error(), *full);
  return Database(*full, *host);
}

}  // namespace kov::dao
