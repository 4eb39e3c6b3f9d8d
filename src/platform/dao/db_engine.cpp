#include "platform/dao/db_engine.h"

#include "platform/jet/compact/compact.h"
#include "platform/jet/write/create.h"
#include "platform/winfs/winfs.h"

namespace kov::dao {
namespace {

Error daoError(ErrorCode code, int number, const QString& description) {
  return Error(code, ErrorNumbering::kDao, number, description.toStdString());
}

// A DAO error of the compaction, which reports no finer kind.
Error daoError(int number, const QString& description) {
  return daoError(ErrorCode::kIoError, number, description);
}

Error invalidArgument() {
  return daoError(ErrorCode::kInvalidArgument, kDaoInvalidArgument,
                  QStringLiteral("Argumento no válido."));
}

QString invalidPath(const QString& path) {
  return QStringLiteral(
             "'%1' no es una ruta válida. Compruebe que la ruta está bien escrita y que la "
             "unidad en la que se encuentra el archivo está disponible.")
      .arg(path);
}

// The DAO error for a failure of the engine while creating `name`; the
// engine's code and system error stay.
Error fromEngine(const Error& engine, const QString& name) {
  QString folder = name.left(name.lastIndexOf(u'\\'));
  if (folder.endsWith(u':')) folder += u'\\';
  auto dao = [&engine](int number, const QString& description) {
    return engine.withNumber(ErrorNumbering::kDao, number, description.toStdString());
  };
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
    default:
      return dao(kDaoDiskOrNetworkError, QStringLiteral("Error de disco o de red."));
  }
}

// What DAO says of a database another program has open.
QString fileInUse(const QString& name) {
  return QStringLiteral("No se puede usar '%1'; el archivo ya está en uso.").arg(name);
}

// The password of a connect string (";pwd=..." in any case), or empty.
QString connectPassword(const QString& connect) {
  for (const QString& part : connect.split(u';')) {
    if (part.startsWith(QStringLiteral("pwd="), Qt::CaseInsensitive)) return part.mid(4);
  }
  return {};
}

}  // namespace

Result<Database> DBEngine::CreateDatabase(const QString& name, const QString& locale,
                                          int options) {
  constexpr int kAccepted = dbVersion40 | dbDecrypt;
  if ((options & ~kAccepted) != 0) return invalidArgument();
  auto parsed = jet::parseLocale(locale.toStdString());
  if (!parsed) return invalidArgument();
  if (!jet::checkDatabasePassword(parsed->password)) {
    return daoError(ErrorCode::kInvalidArgument, kDaoInvalidPassword,
                    QStringLiteral("Contraseña no válida."));
  }

  Result<QString> full = fs_.fullPath(name);
  if (!full) return daoError(ErrorCode::kInvalidArgument, kDaoInvalidPath, invalidPath(name));
  Result<std::filesystem::path> host = fs_.toHost(*full);
  if (!host) return daoError(ErrorCode::kNotFound, kDaoInvalidPath, invalidPath(*full));
  if (full->endsWith(u'\\')) {  // a drive root names no file
    return daoError(ErrorCode::kInvalidArgument, kDaoInvalidFileName,
                    QStringLiteral("'%1' no es un nombre de archivo válido.").arg(*full));
  }

  Status created = jet::createDatabase(*host, *parsed);
  if (!created) return fromEngine(created.error(), *full);
  return Database(*full, *host);
}

Status DBEngine::CompactDatabase(const QString& source, const QString& destination,
                                 const QString& locale, int options, const QString& connect) {
  if (!locale.isEmpty() || options != 0)
    return daoError(kDaoInvalidArgument, QStringLiteral("Argumento no válido."));
  std::filesystem::path paths[2];
  const QString* names[2] = {&source, &destination};
  for (int i = 0; i < 2; ++i) {
    Result<QString> full = fs_.fullPath(*names[i]);
    if (!full) return daoError(kDaoInvalidPath, invalidPath(*names[i]));
    Result<std::filesystem::path> host = fs_.toHost(*full);
    if (!host || full->endsWith(u'\\')) return daoError(kDaoInvalidPath, invalidPath(*full));
    paths[i] = *host;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(paths[0], ec))
    return daoError(kDaoFileNotFound,
                    QStringLiteral("No se encuentra el archivo '%1'.").arg(source));
  jet::CompactOptions compact;
  compact.password = connectPassword(connect).toStdString();
  const jet::CompactResult r = jet::compactDatabase(paths[0], paths[1], compact);
  const QString text = QString::fromStdString(jet::compactFailureText(r));
  switch (r.failure) {
    case jet::CompactFailure::kNone:
      return Status::ok();
    case jet::CompactFailure::kDestinationExists:
      return daoError(kDaoDatabaseExists, QStringLiteral("La base de datos ya existe."));
    case jet::CompactFailure::kInUse:
      return daoError(kDaoFileInUse, fileInUse(source));
    case jet::CompactFailure::kWrongPassword:
      return daoError(kDaoInvalidPassword, QStringLiteral("No es una contraseña válida."));
    case jet::CompactFailure::kDamaged:
    case jet::CompactFailure::kVerification:
      return daoError(kDaoDamagedDatabase, text);
    case jet::CompactFailure::kNotSupported:
    case jet::CompactFailure::kIo:
      break;
  }
  return daoError(kDaoDiskOrNetworkError, text);
}

}  // namespace kov::dao
