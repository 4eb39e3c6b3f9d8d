// RecordingShell: the shell stand-in that window tests inspect.
#include "recording_shell.h"

namespace kov {

void RecordingShell::script(std::vector<Status> answers) {
  answers_ = std::move(answers);
  // Restarts the script, so the next request gets answers[0] whatever was answered before.
  nextAnswer_ = 0;
}

QStringList RecordingShell::targets() const {
  QStringList all;
  for (const Request& r : requests_) all << r.target;
  return all;
}

Status RecordingShell::record(bool folder, const QString& target) {
  requests_.push_back({folder, target});
  // The request is kept even when a scripted error answers it; past the end of the script every
  // answer is ok.
  if (nextAnswer_ < answers_.size()) return answers_[nextAnswer_++];
  return Status::OK();
}

}  // namespace kov
