// Test doubles for the repair dialog: a database maintenance that checks a
// database's header and password and "compacts" by a real copy, with faults
// on chosen steps; a watch over the real maintenance; and a folder chooser
// answered from a script.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/ui/folder_chooser.h"
#include "repair/database_maintenance.h"

namespace kov {
class WinFs;
}

namespace kov::test {

class ScriptedMaintenance final : public DatabaseMaintenance {
 public:
  enum class Step { kRepair, kCompact, kReplace };

  // Works on the files of `fs`.
  explicit ScriptedMaintenance(WinFs& fs) : fs_(fs) {}

  // repair: a file that does not start as a Jet database is damaged.
  Status repair(const QString& database) override;
  // compact: the source's password (";pwd=" in `connect`) must be the one
  // the database was given (passwordOf, else "tolku"); then a real copy.
  Status compact(const QString& source, const QString& destination,
                 const QString& connect) override;
  // replace: WinFs::copyFile (a copy beside the target renamed over it).
  Status replace(const QString& compacted, const QString& database) override;

  // Calls of every step, e.g. "repair C:\DATOS\GEN25.MDB".
  const QStringList& calls() const { return calls_; }
  // The progress label's text at each call, when `observe` is set.
  std::function<void(const QString& call)> observe;

  // `step` fails for the database whose file name is `name` (upper case).
  void failAt(Step step, const QString& name) { faults_.insert(key(step, name)); }
  // The database `name` is open in another program: every step refuses it.
  void holdOpen(const QString& name) { held_.insert(name); }
  // The password database `name` was made with.
  void setPassword(const QString& name, const QString& password) { passwords_[name] = password; }

 private:
  Status record(const QString& call, Step step, const QString& database);

  WinFs& fs_;
  QStringList calls_;
  static QString key(Step step, const QString& name) {
    return QString::number(static_cast<int>(step)) + u'|' + name;
  }
  QSet<QString> faults_;
  QSet<QString> held_;
  QMap<QString, QString> passwords_;
};

// Passes every call on to `inner` (the real engine), recording it as
// ScriptedMaintenance does and telling `observe` first; tells `onProgress`
// at each progress call of the engine, then the run's progress function.
class ObservedMaintenance final : public DatabaseMaintenance {
 public:
  explicit ObservedMaintenance(DatabaseMaintenance& inner) : inner_(inner) {}

  Status repair(const QString& database) override;
  Status compact(const QString& source, const QString& destination,
                 const QString& connect) override;
  Status replace(const QString& compacted, const QString& database) override;

  const QStringList& calls() const { return calls_; }
  std::function<void(const QString& call)> observe;
  std::function<void()> onProgress;
  // True while a call of `inner` is under way.
  bool inCall() const { return inCall_; }
  // The call under way or last made.
  QString lastCall() const { return calls_.isEmpty() ? QString() : calls_.last(); }

 private:
  Status pass(const QString& call, const std::function<Status()>& work);

  DatabaseMaintenance& inner_;
  QStringList calls_;
  bool inCall_ = false;
};

// Answers each choice from a queue: a folder to choose (a Windows path, made
// current as the real chooser does) or a failure; records each call.
class ScriptedFolderChooser final : public FolderChooser {
 public:
  explicit ScriptedFolderChooser(WinFs& fs) : fs_(fs) {}
  struct Call {
    QString title;
    QString startFolder;
  };
  void enqueueFolder(const QString& folder) { answers_.append(Result<QString>(folder)); }
  void enqueueFailure(const Status& status) { answers_.append(Result<QString>(status.error())); }
  // With an empty queue the choice is cancelled.
  Result<QString> choose(QWidget* parent, const QString& title,
                         const QString& startFolder) override;
  const QList<Call>& calls() const { return calls_; }

 private:
  WinFs& fs_;
  QList<Result<QString>> answers_;
  QList<Call> calls_;
};

}  // namespace kov::test
