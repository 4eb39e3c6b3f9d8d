#include "scripted_maintenance.h"

#include <QFile>

#include "platform/winfs/winfs.h"

namespace kov::test {
namespace {

QString fileName(const QString& path) { return path.mid(path.lastIndexOf(u'\\') + 1).toUpper(); }

// The opening bytes of every Jet database.
bool looksLikeJet(const QByteArray& head) {
  return head.size() >= 19 && head.startsWith(QByteArray::fromHex("00010000")) &&
         head.mid(4, 15) == "Standard Jet DB";
}

}  // namespace

Status ScriptedMaintenance::record(const QString& call, Step step, const QString& database) {
  calls_.append(call);
  if (observe) observe(call);
  if (progress) progress();
  const QString name = fileName(database);
  if (held_.contains(name))
    return Status::error(Status::Code::kInUse,
                         "No se puede usar la base de datos; otro usuario la tiene abierta.",
                         3356);
  if (faults_.contains(key(step, name)))
    return Status::error(Status::Code::kIoError, "Error de disco o de red.", 3043);
  return Status::ok();
}

Status ScriptedMaintenance::repair(const QString& database) {
  KOV_RETURN_IF_ERROR(record(QStringLiteral("repair ") + database, Step::kRepair, database));
  Result<std::filesystem::path> host = fs_.toHost(database);
  if (!host) return host.status();
  QFile file(QString::fromStdString(host->string()));
  if (!file.open(QIODevice::ReadOnly))
    return Status::error(Status::Code::kNotFound, "No se encuentra el archivo.", 3024);
  if (!looksLikeJet(file.read(32)))
    return Status::error(Status::Code::kCorrupt,
                         "No se reconoce el formato de la base de datos (página 0, cabecera).",
                         3343);
  return Status::ok();
}

Status ScriptedMaintenance::compact(const QString& source, const QString& destination,
                                    const QString& connect) {
  KOV_RETURN_IF_ERROR(record(QStringLiteral("compact ") + source + u' ' + destination + u' ' +
                                 (connect.startsWith(QStringLiteral(";pwd=")) ? "pwd" : "-"),
                             Step::kCompact, source));
  const QString expected = passwords_.value(fileName(source), QStringLiteral("tolku"));
  if (connect != QStringLiteral(";pwd=") + expected)
    return Status::error(Status::Code::kInvalidArgument, "Contraseña no válida.", 3031);
  if (fs_.fileExists(destination))
    return Status::error(Status::Code::kIoError, "La base de datos ya existe.", 3204);
  return fs_.copyFile(source, destination);
}

Status ScriptedMaintenance::replace(const QString& compacted, const QString& database) {
  KOV_RETURN_IF_ERROR(
      record(QStringLiteral("replace ") + compacted + u' ' + database, Step::kReplace, database));
  return fs_.replaceFile(compacted, database);
}

Result<QString> ScriptedFolderChooser::choose(QWidget*, const QString& title,
                                              const QString& startFolder) {
  calls_.append({title, startFolder});
  if (answers_.isEmpty()) return Status::runtime(kErrCancelled, "Cancelado");
  Result<QString> answer = answers_.takeFirst();
  if (!answer) return answer;
  return QtFolderChooser::enter(fs_, *answer);
}

}  // namespace kov::test
