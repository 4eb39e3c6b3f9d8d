// RecordingProcesses: processes for window tests that start and activate
// nothing, and record what was asked.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/process/processes.h"

namespace kov {

class WinFs;

// Records each start with the Windows current directory at that moment (the
// directory the program would start in) and each activation. A start answers
// a made-up process id unless failStarts() says otherwise; an activation
// succeeds only for a title among runningTitles() (exact, else a prefix).
class RecordingProcesses final : public Processes {
 public:
  struct Start {
    QString program;    // as given
    QString directory;  // current directory of the namespace, e.g. "C:\KOV"
  };

  explicit RecordingProcesses(const WinFs& fs) : fs_(fs) {}

  Result<std::int64_t> start(const QString& windowsPath) override;
  Status activate(const QString& title) override;

  // Every later start fails with `error`.
  void failStarts(Error error) { startFailure_ = std::move(error); }
  // Titles of the windows that count as running.
  void setRunningTitles(QStringList titles) { runningTitles_ = std::move(titles); }

  // Forgets what was recorded; the answers stay as set.
  void clear() {
    starts_.clear();
    activations_.clear();
  }

  const QList<Start>& starts() const { return starts_; }
  const QStringList& activations() const { return activations_; }

 private:
  const WinFs& fs_;
  std::optional<Error> startFailure_;
  QStringList runningTitles_;
  QList<Start> starts_;
  QStringList activations_;
};

}  // namespace kov
