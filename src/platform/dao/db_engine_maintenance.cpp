// DBEngine.CompactDatabase and DBEngine.RepairDatabase over the Jet engine:
// Windows paths resolved, the engine's outcome turned into the DAO number
// and a Spanish description.
#include <filesystem>

#include "platform/dao/db_engine.h"
#include "platform/jet/compact/compact.h"
#include "platform/jet/repair/repair.h"
#include "platform/winfs/winfs.h"

namespace kov::dao {
namespace {

// A DAO error of the maintenance commands, which report no finer kind.
Error daoError(int number, const QString& description) {
  return Error(ErrorCode::kIoError, ErrorNumbering::kDao, number, description.toStdString());
}

// What DAO says of a database another program has open.
Error fileInUse(const QString& name) {
  return daoError(kDaoFileInUse,
                  QStringLiteral("No se puede usar '%1'; el archivo ya está en uso.").arg(name));
}

Error fileNotFound(const QString& name) {
  return daoError(kDaoFileNotFound, QStringLiteral("No se encuentra el archivo '%1'.").arg(name));
}

// The password of a connect string (";pwd=..." in any case), or empty.
QString connectPassword(const QString& connect) {
  for (const QString& part : connect.split(u';')) {
    if (part.startsWith(QStringLiteral("pwd="), Qt::CaseInsensitive)) return part.mid(4);
  }
  return {};
}

// The DAO error of a maintenance run's failure on database `name`; `text`
// is the engine's description of it.
Status daoStatus(const jet::MaintenanceResult& r, const QString& name, const QString& text) {
  using F = jet::MaintenanceFailure;
  switch (r.failure) {
    case F::kNone:
      return Status::OK();
    case F::kDestinationExists:
      return daoError(kDaoDatabaseExists, QStringLiteral("La base de datos ya existe."));
    case F::kInUse:
      return fileInUse(name);
    case F::kSourceChanged:
      return daoError(kDaoFileInUse, text);
    case F::kWrongPassword:
      return daoError(kDaoInvalidPassword, QStringLiteral("No es una contraseña válida."));
    case F::kDamaged:
    case F::kVerification:
      return daoError(kDaoDamagedDatabase, text);
    case F::kNotReplaceable:
    case F::kNotSupported:
    case F::kIo:
      break;
  }
  return daoError(kDaoDiskOrNetworkError, text);
}

}  // namespace

Result<std::filesystem::path> DBEngine::hostFile(const QString& name) const {
  Result<QString> full = fs_.fullPath(name);
  if (!full.ok()) return daoError(kDaoInvalidPath, invalidPath(name));
  Result<std::filesystem::path> host = fs_.toHost(*full);
  if (!host.ok() || full->endsWith(u'\\')) return daoError(kDaoInvalidPath, invalidPath(*full));
  return *host;
}

Status DBEngine::CompactDatabase(const QString& source, const QString& destination,
                                 const QString& locale, int options, const QString& connect) {
  if (!locale.isEmpty() || options != 0)
    return daoError(kDaoInvalidArgument, QStringLiteral("Argumento no válido."));
  auto from = hostFile(source);
  if (!from.ok()) return from.error();
  auto to = hostFile(destination);
  if (!to.ok()) return to.error();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*from, ec)) return fileNotFound(source);
  jet::CompactOptions compact;
  compact.password = connectPassword(connect).toStdString();
  if (progress_) compact.progress = [this](std::uint64_t, std::uint64_t) { progress_(); };
  compact.files = files_;
  const jet::CompactResult r = jet::compactDatabase(*from, *to, compact);
  return daoStatus(r, source, QString::fromStdString(jet::compactFailureText(r)));
}

Status DBEngine::RepairDatabase(const QString& name) {
  auto file = hostFile(name);
  if (!file.ok()) return file.error();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return fileNotFound(name);
  jet::RepairOptions repair;
  if (progress_) repair.progress = [this](std::uint64_t, std::uint64_t) { progress_(); };
  repair.files = files_;
  const jet::RepairResult r = jet::repairDatabase(*file, repair);
  return daoStatus(r, name, QString::fromStdString(jet::repairFailureText(r)));
}

}  // namespace kov::dao
