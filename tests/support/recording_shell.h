// RecordingShell: a shell for window tests that records every request.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/shell/shell.h"

namespace kov {

// A stand-in for window tests: records every request and answers each with
// the next scripted status (ok once the script is used up).
class RecordingShell final : public Shell {
 public:
  struct Request {
    bool folder;     // openFolder() rather than open()
    QString target;  // as given
  };

  Status open(const QString& target) override { return record(false, target); }
  Status openFolder(const QString& path) override { return record(true, path); }

  // Answers for the next requests, in order.
  void script(std::vector<Status> answers);
  const std::vector<Request>& requests() const { return requests_; }
  // The targets of every request, in order.
  QStringList targets() const;

 private:
  Status record(bool folder, const QString& target);

  std::vector<Request> requests_;
  std::vector<Status> answers_;
  size_t nextAnswer_ = 0;
};

}  // namespace kov
