/*
 * ScriptedMaintenance stands in for database maintenance over the files of a WinFs. Each step
 * first goes through record(), which logs the call, tells `observe` and `progress`, and then
 * refuses databases that are held open or have a scripted fault. After that, repair only checks
 * the Jet header, compact checks the password and copies, and replace copies over the target.
 * ObservedMaintenance wraps a real engine: it records calls the same way and routes the engine's
 * progress through onProgress while a call runs. ScriptedFolderChooser answers from a queue.
 */
#include "scripted_maintenance.h"

#include <QFile>

#include "platform/winfs/winfs.h"

namespace kov::test {
namespace {

// Takes the text after the last backslash and upper-cases it, so "C:\datos\gen25.mdb" gives
// "GEN25.MDB". Without a backslash, lastIndexOf gives -1, so the whole string is kept. held_,
// faults_ and passwords_ are looked up with this name, so their entries must be upper case.
QString fileName(const QString& path) { return path.mid(path.lastIndexOf(u'\\') + 1).toUpper(); }

// The opening bytes of every Jet database.
bool looksLikeJet(const QByteArray& head) {
  // Four fixed bytes followed by 15 characters of text at offset 4 need at least 4+15=19 bytes. An
  // empty or shorter file is never taken as Jet.
  return head.size() >= 19 && head.startsWith(QByteArray::fromHex("00010000")) &&
         head.mid(4, 15) == "Standard Jet DB";
}

}  // namespace

Status ScriptedMaintenance::record(const QString& call, Step step, const QString& database) {
  // The call is logged and observed before any refusal, so calls() also lists steps that were
  // refused.
  calls_.append(call);
  if (observe) observe(call);
  if (progress) progress();
  const QString name = fileName(database);
  // The held check comes before the fault check, so a held database reports in-use even when a
  // fault is set for it.
  if (held_.contains(name))
    return Error(ErrorCode::kInUse, ErrorNumbering::kDao, 3356,
                 "No se puede usar la base de datos; otro usuario la tiene abierta.");
  // Faults are keyed by step number and name, e.g. kCompact on "GEN25.MDB" is "1|GEN25.MDB".
  if (faults_.contains(key(step, name)))
    return Error(ErrorCode::kIoError, ErrorNumbering::kDao, 3043, "Error de disco o de red.");
  return Status::OK();
}

Status ScriptedMaintenance::repair(const QString& database) {
  KOV_RETURN_IF_ERROR(record(QStringLiteral("repair ") + database, Step::kRepair, database));
  Result<std::filesystem::path> host = fs_.toHost(database);
  if (!host.ok()) return host.error();
  QFile file(QString::fromStdString(host->string()));
  // Any failure to open is reported as not found (3024), whatever the cause.
  if (!file.open(QIODevice::ReadOnly))
    return Error(ErrorCode::kNotFound, ErrorNumbering::kDao, 3024, "No se encuentra el archivo.");
  if (!looksLikeJet(file.read(32)))
    return Error(ErrorCode::kCorrupt, ErrorNumbering::kDao, 3343, "No se reconoce el formato de la base de datos (página 0, cabecera).");
  return Status::OK();
}

Status ScriptedMaintenance::compact(const QString& source, const QString& destination,
                                    const QString& connect) {
  // The label shows "pwd" or "-" in place of the password, so calls() never contains it.
  KOV_RETURN_IF_ERROR(record(QStringLiteral("compact ") + source + u' ' + destination + u' ' +
                                 (connect.startsWith(QStringLiteral(";pwd=")) ? "pwd" : "-"),
                             Step::kCompact, source));
  // Looked up by the source's upper-cased file name; without setPassword, "tolku" applies. connect
  // must be exactly ";pwd=" plus that password, so an empty connect always fails.
  const QString expected = passwords_.value(fileName(source), QStringLiteral("tolku"));
  if (connect != QStringLiteral(";pwd=") + expected)
    return Error(ErrorCode::kInvalidArgument, ErrorNumbering::kDao, 3031, "Contraseña no válida.");
  // An existing destination stops the step before any copy.
  if (fs_.fileExists(destination))
    return Error(ErrorCode::kIoError, ErrorNumbering::kDao, 3204, "La base de datos ya existe.");
  return fs_.copyFile(source, destination);
}

Status ScriptedMaintenance::replace(const QString& compacted, const QString& database) {
  KOV_RETURN_IF_ERROR(
      record(QStringLiteral("replace ") + compacted + u' ' + database, Step::kReplace, database));
  // No header or password check here. Because the step is recorded against the target, holdOpen or
  // failAt on the target's name stops it.
  return fs_.copyFile(compacted, database);
}

Status ObservedMaintenance::pass(const QString& call, const std::function<Status()>& work) {
  calls_.append(call);
  if (observe) observe(call);
  // Captures this. It is cleared once work returns, so the engine does not keep calling into this
  // object after the call ends.
  inner_.progress = [this] {
    if (onProgress) onProgress();
    if (progress) progress();
  };
  inCall_ = true;
  Status status = work();
  inCall_ = false;
  inner_.progress = nullptr;
  return status;
}

Status ObservedMaintenance::repair(const QString& database) {
  return pass(QStringLiteral("repair ") + database, [&] { return inner_.repair(database); });
}

Status ObservedMaintenance::compact(const QString& source, const QString& destination,
                                    const QString& connect) {
  return pass(QStringLiteral("compact ") + source + u' ' + destination + u' ' +
                  (connect.startsWith(QStringLiteral(";pwd=")) ? "pwd" : "-"),
              [&] { return inner_.compact(source, destination, connect); });
}

Status ObservedMaintenance::replace(const QString& compacted, const QString& database) {
  return pass(QStringLiteral("replace ") + compacted + u' ' + database,
              [&] { return inner_.replace(compacted, database); });
}

Result<QString> ScriptedFolderChooser::choose(QWidget*, const QString& title,
                                              const QString& startFolder) {
  calls_.append({title, startFolder});
  // Every call is recorded first, cancelled ones included.
  if (answers_.isEmpty()) return Error::runtime(kErrCancelled, "Cancelado");
  Result<QString> answer = answers_.takeFirst();
  // A queued failure is returned as it is, without entering any folder.
  if (!answer.ok()) return answer;
  return QtFolderChooser::enter(fs_, *answer);
}

}  // namespace kov::test
