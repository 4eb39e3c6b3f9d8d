#include "launcher/comprobar_run_time.h"

#include <QPointer>
#include <optional>

#include "launcher/run_time_info.h"
#include "platform/ado/database_password.h"
#include "platform/ado/de_zum.h"
#include "platform/dao/db_engine.h"
#include "platform/platform.h"
#include "platform/profile/profile.h"
#include "platform/winfs/winfs.h"

namespace kov {
namespace {

// Relative to the process's current directory at the moment of the check.
const QString kScratchPath = QStringLiteral(".\\kov.mdb");
const QString kDaoFailure = QStringLiteral("No se puede trabajar con bases de datos.");
const QString kAdoFailure = QStringLiteral("No se puede realizar un 'ConnectionString'.");

// Closes ConGen when it reads open; a failure is the caller's to judge.
Status closeIfOpen(ado::Connection& connection) {
  if (connection.state() == ado::kAdStateOpen) return connection.close();
  return Status::OK();
}

}  // namespace
}  // namespace kov

qint16 ComprobarRunTime(kov::Platform& platform, QWidget* parent) {
  using namespace kov;
  qint16 result = 0;
  QString failureText;
  std::optional<dao::Database> database;

  // Steps 3 to 9; false at the first step that fails.
  const auto mainPath = [&]() -> bool {
    if (platform.fs.fileExists(kScratchPath)) {
      if (!platform.fs.removeFile(kScratchPath).ok()) return false;
    }

    failureText = kDaoFailure;
    if (!platform.dao) return false;  // no engine
    Result<dao::Database> made =
        platform.dao->CreateDatabase(kScratchPath, QString::fromLatin1(dao::kDbLangGeneral));
    if (!made.ok()) return false;
    database.emplace(std::move(made.value()));
    if (!database->Close().ok()) return false;

    failureText = kAdoFailure;
    Result<ado::DataEnvironment*> deZum =
        platform.deZum.environment([&platform] { return databasePassword(platform.profile); });
    if (!deZum.ok()) return false;
    Result<ado::Connection*> conGen = (*deZum)->connection(QStringLiteral("ConGen"));
    if (!conGen.ok()) return false;
    if (!(*conGen)->setConnectionString(QStringLiteral("Data Source=") + kScratchPath).ok()) {
      return false;
    }
    return closeIfOpen(**conGen).ok();
  };

  if (mainPath()) {
    result = -1;
  } else {
    QPointer<RunTimeInfo> notice = new RunTimeInfo(platform, parent);
    notice->setTag(failureText);
    notice->exec();  // deletes the notice once it is closed
  }

  // Clean-up: every step runs whatever the one before did.
  if (ado::DataEnvironment* deZum = platform.deZum.existing()) {
    if (Result<ado::Connection*> conGen = deZum->connection(QStringLiteral("ConGen"));
        conGen.ok()) {
      (void)closeIfOpen(**conGen);
    }
  }
  if (database) (void)database->Close();  // closed already on the main path
  if (platform.fs.fileExists(kScratchPath)) (void)platform.fs.removeFile(kScratchPath);
  database.reset();
  return result;
}
